// The language's global functions (Left, Mid, InStr ...) and the runtime
// entry points they are compiled to.  Filled once at start-up registration.
#pragma once
#include <cstdint>

namespace vexa {

struct GlobalFunction {
    const char *name;
    // Entry points by the number of arguments they take (Mid has two
    // forms); the byte forms first, then the character forms that the
    // plain language names use, then the method form (s.InStr(...)).
    const char *byteForms[2];
    const char *characterForms[2];
    const char *methodForm;
};

// The table itself, in row order (for tools that list it).
const GlobalFunction *GlobalFunctionRows(int *count);

// Enters the table's rows in the runtime's lookup (idempotent).
void RegisterGlobalFunctions();

// The row for a language name (ASCII case ignored), or null.
const GlobalFunction *FindGlobalFunction(const char *name);

// The entry point the name binds to with `form` (0 or 1 for the two
// argument counts): the character form where there is one.  Null when
// there is no such form.
const char *GlobalFunctionEntryPoint(const GlobalFunction &fn, int form = 0);

}  // namespace vexa
