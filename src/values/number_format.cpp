// Format(value, format): a picture of digit placeholders "#" and "0", "."
// and ",", "%", "E"/"e", "+" and "-", "\"-escaped literals and up to three
// ";"-separated sections (positive; negative; zero).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "values/number_text.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

constexpr std::string_view kScientificName = "Scientific";
constexpr std::string_view kScientificPicture = "-#.000000E+";

// Bytes of the character starting at `at`: a whole character of a UTF-8
// format, one byte otherwise.
size_t CharLength(std::string_view text, size_t at, bool utf8) {
    if (!utf8) return 1;
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - at);
}

// Position after the character an escaping "\" at `at` hides.
size_t AfterEscape(std::string_view text, size_t at, bool utf8) {
    size_t next = at + 1;
    return next < text.size() ? next + CharLength(text, next, utf8) : next;
}

// The section of the picture that serves `value`.
std::string_view ChooseSection(std::string_view picture, double value, bool utf8) {
    size_t separators[2];
    int found = 0;
    for (size_t at = 0; at < picture.size() && found < 2;) {
        if (picture[at] == '\\') {
            at = AfterEscape(picture, at, utf8);
            continue;
        }
        if (picture[at] == ';') separators[found++] = at;
        ++at;
    }
    if (found == 0) return picture;
    std::string_view positive = picture.substr(0, separators[0]);
    if (value > 0) return positive;
    if (value < 0) {
        size_t start = separators[0] + 1;
        return found == 2 ? picture.substr(start, separators[1] - start) : picture.substr(start);
    }
    return found == 2 ? picture.substr(separators[1] + 1) : positive;
}

// What the first pass learns about a section.
struct Picture {
    int integerPlaces = 0;   // N: placeholders before the "."
    int fractionPlaces = 0;  // F: placeholders after it
    bool percent = false;
    bool grouping = false;
    bool scientific = false;
};

Picture ReadPicture(std::string_view section, bool utf8) {
    Picture picture;
    bool fraction = false;
    for (size_t at = 0; at < section.size();) {
        char c = section[at];
        if (c == '\\') {
            at = AfterEscape(section, at, utf8);
            continue;
        }
        switch (c) {
        case '#':
        case '0':
            // Placeholders of the exponent are not digits of the value.
            if (!picture.scientific) ++(fraction ? picture.fractionPlaces : picture.integerPlaces);
            break;
        case '.': fraction = true; break;
        case '%': picture.percent = true; break;
        case ',': picture.grouping = true; break;
        case 'E':
        case 'e': picture.scientific = true; break;
        default: break;
        }
        ++at;
    }
    return picture;
}

// Leading zeros of the exponent removed, one "0" kept when none is left.
void TrimExponent(std::string &digits) {
    size_t e = digits.find('e');
    if (e == std::string::npos) return;
    size_t first = e + 1;
    if (first < digits.size() && (digits[first] == '+' || digits[first] == '-')) ++first;
    size_t last = first;
    while (last + 1 < digits.size() && digits[last] == '0') ++last;
    digits.erase(first, last - first);
}

// The digit text D of the magnitude with F decimals, fraction zeros trimmed.
std::string DigitText(double magnitude, const Picture &picture) {
    const int places = picture.fractionPlaces;
    std::string digits(size_t(places) + 340, '\0');  // 309 integer digits at most
    auto format = picture.scientific ? std::chars_format::scientific : std::chars_format::fixed;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude, format, places).ptr;
    digits.resize(size_t(end - digits.data()));
    if (picture.scientific) TrimExponent(digits);
    if (places > 0) {
        size_t stop = picture.scientific ? digits.find('e') : digits.size();
        size_t start = stop;
        while (start > 0 && digits[start - 1] == '0') --start;
        digits.erase(start, stop - start);
    }
    return digits;
}

bool Is7Bit(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    }
    return true;
}

// The second pass: the section written out with the digits of D.
class Writer {
public:
    Writer(std::string_view section, const Picture &picture, std::string digits, bool negative,
           bool positive, bool utf8, uint32_t separatorEncoding)
        : section_(section), picture_(picture), digits_(std::move(digits)), negative_(negative),
          positive_(positive), utf8_(utf8), separatorEncoding_(separatorEncoding) {
        size_t point = digits_.find('.');
        size_t e = digits_.find('e');
        integerDigits_ = int(point != std::string::npos ? point : e != std::string::npos ? e : digits_.size());
        limit_ = int(e != std::string::npos ? e : digits_.size());
    }

    std::string Write() {
        out_.reserve(section_.size() + digits_.size() + 8);
        for (size_t at = 0; at < section_.size();) {
            char c = section_[at];
            if (c == '\\') {
                size_t next = AfterEscape(section_, at, utf8_);
                if (at + 1 < section_.size()) out_.append(section_.substr(at + 1, next - at - 1));
                at = next;
                continue;
            }
            ++at;
            switch (c) {
            case '#':
            case '0': Placeholder(c == '0'); break;
            case '.':
                if (!fraction_) out_ += Separators().decimal;
                fraction_ = true;
                break;
            case '+':
                if (negative_) out_ += '-';
                else if (positive_) out_ += '+';
                break;
            case '-':
                if (negative_) out_ += '-';
                break;
            case '%':
            case '(':
            case ')': out_ += c; break;
            case 'E':
            case 'e':
                if (picture_.scientific && !exponentWritten_) at = Exponent(c, at);
                break;
            default: break;  // letters, blanks, "," and the rest are dropped
            }
        }
        return std::move(out_);
    }

private:
    void Placeholder(bool zero) {
        if (exponentWritten_) return;
        const int places = picture_.integerPlaces;
        if (fraction_) {
            Digit(integerDigits_ + 1 + fractionIndex_++, zero);
            return;
        }
        const int i = integerIndex_++;
        if (i == 0 && integerDigits_ > places) {
            // More integer digits than places: the first place takes the surplus.
            for (int p = 0; p <= integerDigits_ - places; ++p) {
                if (picture_.grouping && p > 0 && (integerDigits_ - p) % 3 == 0) out_ += Separators().group;
                out_ += digits_[size_t(p)];
            }
            digitWritten_ = true;
            return;
        }
        if (picture_.grouping && digitWritten_ && (places - i) % 3 == 0) out_ += Separators().group;
        Digit(i - places + integerDigits_, zero);
    }

    void Digit(int k, bool zero) {
        if (k >= 0 && k < limit_) {
            out_ += digits_[size_t(k)];
            digitWritten_ = true;
        } else if (zero) {
            out_ += '0';
            digitWritten_ = true;
        }
    }

    // Writes the "E" and the exponent; answers where the pass goes on.
    size_t Exponent(char letter, size_t at) {
        out_ += letter;
        exponentWritten_ = true;
        std::string_view exponent = std::string_view(digits_).substr(size_t(limit_) + 1);  // "+3", "-12"
        char mode = at < section_.size() ? section_[at] : 0;
        if (mode == '-' && !exponent.empty() && exponent[0] == '+') exponent.remove_prefix(1);
        out_.append(exponent);
        return mode == '+' || mode == '-' ? at + 1 : at;
    }

    const NumberSeparators &Separators() {
        // Read once per call, and only when a separator is written.
        if (!haveSeparators_) {
            separators_ = CurrentNumberSeparators();
            if (separatorEncoding_ != VEXA_ENC_UTF8) {
                InEncoding(separators_.decimal, sizeof separators_.decimal);
                InEncoding(separators_.group, sizeof separators_.group);
            }
            haveSeparators_ = true;
        }
        return separators_;
    }

    // A non-ASCII separator converted from UTF-8 to the picture's encoding.
    void InEncoding(char *separator, size_t room) {
        if (Is7Bit(separator)) return;
        StringRef source(StringCreate(separator, uint32_t(std::strlen(separator)), VEXA_ENC_UTF8));
        StringRef converted(ConvertString(source.get(), separatorEncoding_));
        size_t length = std::min<size_t>(StringLength(converted.get()), room - 1);
        std::memcpy(separator, StringBytes(converted.get()), length);
        separator[length] = 0;
    }

    std::string_view section_;
    const Picture &picture_;
    std::string digits_;
    bool negative_, positive_, utf8_;
    uint32_t separatorEncoding_;
    int integerDigits_ = 0;  // I
    int limit_ = 0;          // L
    int integerIndex_ = 0, fractionIndex_ = 0;
    bool fraction_ = false, digitWritten_ = false, exponentWritten_ = false;
    bool haveSeparators_ = false;
    NumberSeparators separators_{};
    std::string out_;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    }
    return true;
}

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" VexaString *StringFormat(double value, VexaString *format) {
    if (!format || format->length == 0) return nullptr;
    const uint32_t encoding = format->encoding;
    // Placeholders are ASCII: a UTF-16 picture is read as UTF-8 and the
    // result brought back to UTF-16.
    const bool wide = IsUTF16Family(encoding);
    StringRef bytesOwner = wide ? StringRef(StringToUTF8(format)) : StringRef::Borrow(format);
    std::string_view picture(StringBytes(bytesOwner.get()), StringLength(bytesOwner.get()));
    const bool utf8 = wide || encoding == VEXA_ENC_UTF8;
    // The separators (UTF-8) join the picture's bytes in its own encoding;
    // an ASCII picture simply becomes UTF-8 when they are not ASCII.
    const uint32_t separatorEncoding = utf8 || encoding == VEXA_ENC_ASCII ? VEXA_ENC_UTF8 : encoding;

    if (EqualsNoCase(picture, kScientificName)) picture = kScientificPicture;
    std::string_view section = ChooseSection(picture, value, utf8);
    Picture layout = ReadPicture(section, utf8);
    double magnitude = std::fabs(value) * (layout.percent ? 100.0 : 1.0);
    std::string text;
    if (!std::isfinite(magnitude)) {
        // No digits to place: the value's Str text ("INF", "-INF", "NAN").
        char buffer[kStrTextMax];
        text.assign(buffer, StrDoubleText(value * (layout.percent ? 100.0 : 1.0), buffer));
    } else {
        text = Writer(section, layout, DigitText(magnitude, layout), value < 0, value > 0, utf8,
                      separatorEncoding)
                   .Write();
    }
    if (text.empty()) return nullptr;
    if (wide) {
        StringRef utf8Result(StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8));
        return ConvertString(utf8Result.get(), encoding);
    }
    uint32_t resultEncoding = encoding == VEXA_ENC_ASCII && !Is7Bit(text) ? VEXA_ENC_UTF8 : encoding;
    return StringCreate(text.data(), uint32_t(text.size()), resultEncoding);
}
