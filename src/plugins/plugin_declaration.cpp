/*
 * Parses plugin declaration text such as "Function Name(ByRef x As Integer) As String" into a
 * name, parameters and result type, using a small lexer that yields names and single punctuation
 * tokens. Types resolve to the canonical spelling from a fixed primitive list, or else through a
 * class check the caller can pass. Each failure sets message to a fixed text and returns false.
 * SplitEventDeclaration separates an event declaration into name, raw parameter text and result by
 * plain character scanning instead of the lexer.
 */
#include "plugins/plugin_declaration.h"

#include <cctype>
#include <cstring>

namespace vexa {

namespace {

// Other covers any character not listed, including digits that start a token. The parser rejects
// it wherever it expects a specific token.
enum class Token { End, Name, Open, Close, Comma, Dot, Other };

// p is the read position. text holds the characters of the last Name token and is cleared for
// punctuation.
struct Lexer {
    const char *p;
    std::string text;

    // Only spaces and tabs are skipped. A name starts with a letter or underscore and then takes
    // letters, digits and underscores.
    Token Next() {
        while (*p == ' ' || *p == '\t') ++p;
        text.clear();
        if (!*p) return Token::End;
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalpha(c) || c == '_') {
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') text += *p++;
            return Token::Name;
        }
        ++p;
        switch (c) {
        case '(': return Token::Open;
        case ')': return Token::Close;
        case ',': return Token::Comma;
        case '.': return Token::Dot;
        default: return Token::Other;
        }
    }
    Token Peek() {
        const char *saved = p;
        std::string savedText = text;
        Token t = Next();
        p = saved;
        text = savedText;
        return t;
    }
};

// Whole-word comparison ignoring ASCII case, so "as" matches "As" but "Asx" does not.
bool Is(const std::string &word, const char *keyword) {
    if (word.size() != std::strlen(keyword)) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    return true;
}

// Matching returns the spelling written here, so any casing of a name resolves to this one form.
constexpr const char *kPrimitiveTypes[] = {
    "Integer", "Boolean", "Color", "String", "Double", "Single", "Object", "Currency", "Int64", "Int16",
    "Int8", "UInt16", "UInt32", "UInt64", "UInt8", "CString", "PString", "Int32", "OSType",
};

constexpr const char *kFormat = "Invalid plugin method format";
constexpr const char *kReturn = "Invalid return type";
constexpr const char *kSuper = "Specified a super, but the next token was not a '.'";

// Primitive names are checked first, so a class named "Integer" still resolves as the primitive.
// With a null isClass, only primitives are accepted.
bool ResolveType(const std::string &name, ClassNameCheck isClass, std::string &out, std::string &message) {
    if (const char *spelling = PrimitiveTypeSpelling(name)) {
        out = spelling;
        return true;
    }
    if (isClass && isClass(name, out)) return true;
    message = "Unknown type \"" + name;
    return false;
}

}  // namespace

const char *PrimitiveTypeSpelling(const std::string &name) {
    for (const char *t : kPrimitiveTypes)
        if (Is(name, t)) return t;
    return nullptr;
}

bool ParsePluginDeclaration(const char *text, ClassNameCheck isClass, ParsedDeclaration &out, std::string &message) {
    out = ParsedDeclaration{};
    Lexer lex{text ? text : "", {}};
    Token t = lex.Next();
    bool isSub = false;
    // The Sub or Function keyword is optional. Without it the declaration is treated as a
    // Function, so a return type is allowed.
    if (t == Token::Name && (Is(lex.text, "Sub") || Is(lex.text, "Function"))) {
        isSub = Is(lex.text, "Sub");
        t = lex.Next();
    }
    if (t != Token::Name) {
        message = kFormat;
        return false;
    }
    // "Super.Name" marks the declaration as calling the superclass's method of that name.
    if (Is(lex.text, "Super")) {
        if (lex.Next() != Token::Dot) {
            message = kSuper;
            return false;
        }
        if (lex.Next() != Token::Name) {
            message = kFormat;
            return false;
        }
        out.super = true;
    }
    out.name = lex.text;
    t = lex.Next();
    if (t == Token::Open) {
        t = lex.Next();
        // An empty list "()" is accepted, because the first token read is already Close.
        while (t != Token::Close) {
            ParsedParameter param;
            // The ByRef, Assigns and ParamArray modifiers may come in any order and may repeat
            // before the parameter name.
            for (;; t = lex.Next()) {
                if (t != Token::Name) break;
                if (Is(lex.text, "ByRef")) param.byRef = true;
                else if (Is(lex.text, "Assigns")) param.assigns = true;
                else if (Is(lex.text, "ParamArray")) param.paramArray = true;
                else break;
            }
            // "As" cannot be a parameter name, so "(As Integer)" is rejected.
            if (t != Token::Name || Is(lex.text, "As")) {
                message = kFormat;
                return false;
            }
            param.name = lex.text;
            t = lex.Next();
            // "x() As Integer" marks the parameter as an array. Anything between the parentheses
            // is rejected.
            if (t == Token::Open) {
                if (lex.Next() != Token::Close) {
                    message = kFormat;
                    return false;
                }
                param.array = true;
                t = lex.Next();
            }
            if (t != Token::Name || !Is(lex.text, "As") || lex.Next() != Token::Name) {
                message = kFormat;
                return false;
            }
            if (!ResolveType(lex.text, isClass, param.type, message)) return false;
            out.params.push_back(param);
            t = lex.Next();
            // A trailing comma, as in "(a As Integer,)", is rejected.
            if (t == Token::Comma) {
                t = lex.Next();
                if (t == Token::Close) {
                    message = kFormat;
                    return false;
                }
            } else if (t != Token::Close) {
                message = kFormat;
                return false;
            }
        }
        t = lex.Next();
    }
    if (t == Token::Name && Is(lex.text, "As")) {
        // A Sub may not declare a return type.
        if (isSub || lex.Next() != Token::Name) {
            message = kReturn;
            return false;
        }
        if (!ResolveType(lex.text, isClass, out.result, message)) return false;
        t = lex.Next();
    }
    // Any token left over after the declaration is a format error.
    if (t != Token::End) {
        message = kFormat;
        return false;
    }
    return true;
}

// For example, "Changed(x As Integer) As Boolean" gives name "Changed", params "x As Integer" and
// result "Boolean". All three outputs are cleared first, even when parsing fails.
bool SplitEventDeclaration(const char *text, std::string &name, std::string &params, std::string &result) {
    name.clear();
    params.clear();
    result.clear();
    if (!text) return false;
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') name += *p++;
    if (name.empty()) return false;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '(') {
        // The first ')' ends the parameter text, and whatever lies between the parentheses is kept
        // as written.
        const char *close = std::strchr(p, ')');
        if (!close) return false;
        params.assign(p + 1, close);
        p = close + 1;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) {
        // Only the casings "As", "as" and "AS" are accepted, and each must be followed by a space.
        if (std::strncmp(p, "As ", 3) != 0 && std::strncmp(p, "as ", 3) != 0 && std::strncmp(p, "AS ", 3) != 0)
            return false;
        p += 3;
        while (*p == ' ') ++p;
        result = p;
        while (!result.empty() && result.back() == ' ') result.pop_back();
    }
    return true;
}

}  // namespace vexa
