// Regular expression scan of a log in C++: PCRE2 called directly, with
// the options RegEx uses (UTF, Unicode properties, multiline), the
// baseline of the RegEx scan.  Prints what regex_scan.py prints.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#define PCRE2_STATIC
#include <pcre2.h>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char *pattern =
        "^(\\S+) \\S+ (\\S+) \\[([^\\]]+)\\] \"(GET|POST|PUT|DELETE) ([^ \"]+) HTTP/1\\.[01]\" (\\d{3}) (\\d+)";
    int error;
    PCRE2_SIZE offset;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX,
                                     &error, &offset, nullptr);
    if (!code) return 1;
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(code, nullptr);
    std::map<std::string, long> counts;
    long long sent = 0;
    long lines = 0;
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t start = 0;
    uint32_t check = 0;  // the text is checked for UTF-8 at the first match only
    while (start <= text.size()) {
        int rc = pcre2_match(code, subject, text.size(), start, check, md, nullptr);
        check = PCRE2_NO_UTF_CHECK;
        if (rc <= 0) break;
        PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
        counts[text.substr(ov[12], ov[13] - ov[12])] += 1;
        sent += std::strtoll(text.substr(ov[14], ov[15] - ov[14]).c_str(), nullptr, 10);
        ++lines;
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    std::printf("%ld %lld\n", lines, sent);
    for (auto &c : counts) std::printf("%s %ld\n", c.first.c_str(), c.second);
    return 0;
}
