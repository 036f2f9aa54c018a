/*
 * Holds a constant table of the language's global string and conversion functions, plus a name
 * index over that table. RegisterGlobalFunctions enters each row under its uppercased name.
 * FindGlobalFunction uppercases the requested name the same way before looking it up, so every
 * lookup misses until registration has run. GlobalFunctionEntryPoint then picks the runtime entry
 * point that a found row binds to, for one of its two argument-count forms.
 */
#include "values/global_functions.h"

#include <cctype>
#include <string>
#include <unordered_map>

namespace vexa {
namespace {

// Plain names count characters, names ending in B count bytes.
constexpr GlobalFunction kGlobalFunctions[] = {
    {"Left", {"StringLeft"}, {"StringDBCSLeft"}, nullptr},
    {"LeftB", {"StringLeft"}, {}, nullptr},
    {"Right", {"StringRight"}, {"StringDBCSRight"}, nullptr},
    {"RightB", {"StringRight"}, {}, nullptr},
    {"Mid", {"StringMid2", "StringMid3"}, {"StringDBCSMid2", "StringDBCSMid3"}, nullptr},
    {"MidB", {"StringMid2", "StringMid3"}, {}, nullptr},
    {"Len", {"StringLen"}, {"StringDBCSLen"}, nullptr},
    {"LenB", {"StringLen"}, {}, nullptr},
    {"Asc", {"StringAsc"}, {"StringDBCSAsc"}, nullptr},
    {"AscB", {"StringAsc"}, {}, nullptr},
    {"Chr", {"StringChr"}, {"StringDBCSChr"}, nullptr},
    {"ChrB", {"StringChr"}, {}, nullptr},
    {"InStr", {}, {"StringInStr"}, "StringExtendsInStr"},
    {"InStrB", {"StringInStrB"}, {}, "StringExtendsInStrB"},
    {"Replace", {}, {"StringReplace"}, nullptr},
    {"ReplaceAll", {}, {"StringReplaceAll"}, nullptr},
    {"ReplaceB", {"StringReplaceB"}, {}, nullptr},
    {"ReplaceAllB", {"StringReplaceAllB"}, {}, nullptr},
    {"CountFields", {}, {"StringCountFields"}, nullptr},
    {"CountFieldsB", {"StringCountFieldsB"}, {}, nullptr},
    {"NthField", {}, {"StringNthField"}, nullptr},
    {"NthFieldB", {"StringNthFieldB"}, {}, nullptr},
    {"Split", {}, {"StringSplit"}, nullptr},
    {"SplitB", {"StringSplitB"}, {}, nullptr},
    {"Join", {}, {"StringJoin"}, nullptr},
    {"Uppercase", {}, {"StringUCase"}, nullptr},
    {"Lowercase", {}, {"StringLCase"}, nullptr},
    {"Titlecase", {}, {"StringTitleCase"}, nullptr},
    {"StrComp", {}, {"StringStrCompare"}, nullptr},
    {"Format", {}, {"StringFormat"}, nullptr},
    {"Val", {}, {"StringVal"}, nullptr},
    {"CStr", {}, {"runCStr"}, nullptr},
    {"CDbl", {}, {"runCDbl"}, nullptr},
    {"CLong", {}, {"runCLong"}, nullptr},
    {"Trim", {}, {"runTrim"}, nullptr},
    {"LTrim", {}, {"runLTrim"}, nullptr},
    {"RTrim", {}, {"runRTrim"}, nullptr},
    {"ParseDate", {}, {"parseDate"}, nullptr},
};

// The cast to unsigned char keeps bytes above 0x7F out of the negative range, where toupper is
// undefined; "mid", "Mid" and "MID" all fold to "MID".
std::string Folded(const char *name) {
    std::string key(name);
    for (char &c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// The map is allocated on first use and never freed, so it stays valid even for callers that run
// while static objects are being destroyed.
std::unordered_map<std::string, const GlobalFunction *> &Table() {
    static auto *table = new std::unordered_map<std::string, const GlobalFunction *>;
    return *table;
}

}  // namespace

const GlobalFunction *GlobalFunctionRows(int *count) {
    *count = int(sizeof(kGlobalFunctions) / sizeof(kGlobalFunctions[0]));
    return kGlobalFunctions;
}

void RegisterGlobalFunctions() {
    auto &table = Table();
    // The first row of a name wins, as in the export table.
    for (const GlobalFunction &fn : kGlobalFunctions) table.emplace(Folded(fn.name), &fn);
}

// A null name answers null, and so does every name asked before RegisterGlobalFunctions has filled
// the map.
const GlobalFunction *FindGlobalFunction(const char *name) {
    if (!name) return nullptr;
    auto &table = Table();
    auto it = table.find(Folded(name));
    return it == table.end() ? nullptr : it->second;
}

// Forms outside 0 and 1 answer null; otherwise the character form is taken when present, else the
// byte form: Mid with form 1 gives "StringDBCSMid3", MidB gives "StringMid3", and InStr with form
// 1 has neither and gives null.
const char *GlobalFunctionEntryPoint(const GlobalFunction &fn, int form) {
    if (form < 0 || form > 1) return nullptr;
    return fn.characterForms[form] ? fn.characterForms[form] : fn.byteForms[form];
}

}  // namespace vexa
