// The declaration texts plugins give for their methods and events:
//   [Sub|Function] Name[(param, ...)] [As Type]
//   param: [ByRef|Assigns|ParamArray] name[()] As Type
#pragma once
#include <string>
#include <vector>

namespace vexa {

struct ParsedParameter {
    std::string name;
    std::string type;  // the type's spelling as written in the table of types
    bool byRef = false;
    bool assigns = false;
    bool paramArray = false;
    bool array = false;
};

struct ParsedDeclaration {
    std::string name;
    bool super = false;  // written Super.Name
    std::vector<ParsedParameter> params;
    std::string result;  // empty: none
};

// Answers whether a name that is not a primitive type names a class the
// runtime knows; writes the class's own spelling.
using ClassNameCheck = bool (*)(const std::string &name, std::string &spelling);

// Parses `text`.  On failure returns false with `message` set to one of
// "Invalid plugin method format", "Invalid return type",
// "Specified a super, but the next token was not a '.'" or
// "Unknown type \"NAME".
bool ParsePluginDeclaration(const char *text, ClassNameCheck isClass, ParsedDeclaration &out, std::string &message);

// The primitive type names a declaration may use, in their table spelling
// ("integer" gives "Integer"); null for others.
const char *PrimitiveTypeSpelling(const std::string &name);

// The name of an event declaration ("Changed(x As Integer)" gives
// "Changed"), its parameter text and result type; false when there is no
// name.
bool SplitEventDeclaration(const char *text, std::string &name, std::string &params, std::string &result);

}  // namespace vexa
