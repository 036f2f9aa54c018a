// The declaration texts plugins give for methods: what parses, into what,
// and the message each kind of fault gives.
#include <gtest/gtest.h>

#include <string>

#include "plugins/plugin_declaration.h"

namespace {

using vexa::ParsedDeclaration;
using vexa::ParsePluginDeclaration;

// "Widget" stands for a class the runtime knows.
bool KnownWidget(const std::string &name, std::string &spelling) {
    // Lower-cases ASCII letters by adding 32, accepts only "widget" in any case, and returns the
    // canonical "Widget" through spelling, so "WIDGET" resolves to Widget.
    std::string lower;
    for (char c : name) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower != "widget") return false;
    spelling = "Widget";
    return true;
}

struct Accepted {
    const char *text;
    const char *name;
    // For example ByRef x As Integer is written "&x:Integer", and values() As String is written
    // "values[]:String".
    const char *params;  // "name:type" joined by ",", with & for ByRef, = for Assigns, * for ParamArray, [] for arrays
    const char *result;
};

// Prefixes each name with its ByRef, Assigns and ParamArray markers in that order and suffixes []
// for arrays, joining entries with commas; no parameters gives "".
std::string Describe(const ParsedDeclaration &d) {
    std::string out;
    for (const auto &p : d.params) {
        if (!out.empty()) out += ",";
        out += std::string(p.byRef ? "&" : "") + (p.assigns ? "=" : "") + (p.paramArray ? "*" : "") + p.name +
               (p.array ? "[]" : "") + ":" + p.type;
    }
    return out;
}

// The Function or Sub keyword is optional and case-blind, a bare name parses, built-in type names
// are normalised ("int64" becomes "Int64"), and a "Super." prefix is dropped from the name.
TEST(PluginDeclaration, AcceptedFormsGiveNameParametersAndResult) {
    const Accepted cases[] = {
        {"Function Scale(ByRef x As Integer, factor As Double) As Boolean", "Scale", "&x:Integer,factor:Double",
         "Boolean"},
        {"Sub Reset()", "Reset", "", ""},
        {"Reset", "Reset", "", ""},
        {"Total() As int64", "Total", "", "Int64"},
        {"sub Fill(values() As String, ParamArray more As UInt8)", "Fill", "values[]:String,*more:UInt8", ""},
        {"Sub Value(index As Integer, Assigns v As Color)", "Value", "index:Integer,=v:Color", ""},
        {"Function Make(w As widget) As WIDGET", "Make", "w:Widget", "Widget"},
        {"Function Super.Describe() As String", "Describe", "", "String"},
        {"Function Code(kind As OSType, text As CString, p As PString) As Currency", "Code",
         "kind:OSType,text:CString,p:PString", "Currency"},
    };
    for (const Accepted &c : cases) {
        ParsedDeclaration d;
        std::string message;
        // ASSERT stops at the first text that fails to parse and shows the parser's message.
        ASSERT_TRUE(ParsePluginDeclaration(c.text, KnownWidget, d, message)) << c.text << ": " << message;
        EXPECT_EQ(d.name, c.name) << c.text;
        EXPECT_EQ(Describe(d), c.params) << c.text;
        EXPECT_EQ(d.result, c.result) << c.text;
    }
}

// Each fault returns false and sets the exact message compared below; a null text is treated as an
// empty one, and Ptr is not accepted as a type.
TEST(PluginDeclaration, EachFaultHasItsMessage) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "Invalid plugin method format"},
        {nullptr, "Invalid plugin method format"},
        {"Function (x As Integer) As Integer", "Invalid plugin method format"},
        {"Function Count(x As Integer", "Invalid plugin method format"},
        {"Function Count(x Integer)", "Invalid plugin method format"},
        {"Function Count(x As Integer,)", "Invalid plugin method format"},
        {"Function Count(As Integer)", "Invalid plugin method format"},
        {"Function Count() As Integer extra", "Invalid plugin method format"},
        {"Function Count(x As Integer) + 1", "Invalid plugin method format"},
        {"Sub Reset() As Integer", "Invalid return type"},
        {"Function Count() As", "Invalid return type"},
        {"Function Count() As ()", "Invalid return type"},
        {"Function Super Size() As Integer", "Specified a super, but the next token was not a '.'"},
        {"Function Size(x As Gizmo) As Integer", "Unknown type \"Gizmo"},
        {"Function Size() As Gadget", "Unknown type \"Gadget"},
        {"Function Size(p As Ptr)", "Unknown type \"Ptr"},
    };
    for (const auto &c : cases) {
        ParsedDeclaration d;
        std::string message;
        EXPECT_FALSE(ParsePluginDeclaration(c.text, KnownWidget, d, message)) << (c.text ? c.text : "(null)");
        EXPECT_EQ(message, c.message) << (c.text ? c.text : "(null)");
    }
}

// Only the name, the raw parameter text and the result are split out; parameters are not parsed
// further.
TEST(PluginDeclaration, EventDeclarationsSplitIntoNameParametersAndResult) {
    std::string name, params, result;
    ASSERT_TRUE(vexa::SplitEventDeclaration("Changed(newValue As Integer) As Boolean", name, params, result));
    EXPECT_EQ(name, "Changed");
    EXPECT_EQ(params, "newValue As Integer");
    EXPECT_EQ(result, "Boolean");
    ASSERT_TRUE(vexa::SplitEventDeclaration("Ping", name, params, result));
    EXPECT_EQ(name, "Ping");
    // The same output strings are reused, so an expected empty value shows that params is reset
    // when there are no parentheses.
    EXPECT_EQ(params, "");
    // A missing name or an unclosed parenthesis makes the split fail.
    EXPECT_FALSE(vexa::SplitEventDeclaration("(x As Integer)", name, params, result));
    EXPECT_FALSE(vexa::SplitEventDeclaration("Open(x As Integer", name, params, result));
}

}  // namespace
