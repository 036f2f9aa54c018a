// Prints, as JSON on standard output, what the runtime registers at start-up
// for compiled code: every built-in class, interface and module descriptor
// (and the descriptors they name that are not registered themselves), and
// the table of global functions.  gen_builtins.py turns this into
// tools/compiler/builtins.json; nothing here is interpreted beyond what the
// runtime itself computes (event slots come from converting each class).
//
// Plugins are excluded: without an image no plugin is installed.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "object/class_definition.h"
#include "object/descriptor.h"
#include "object/registry.h"
#include "process/exports.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "values/global_functions.h"

// Registers the runtime's built-in classes; main calls it after InitProcessLocks and before
// reading the registries.
extern "C" void RuntimeInitExternalClasses(void);

using namespace vexa;

namespace {

std::string Quoted(const char *text) {
    if (!text) return "null";
    std::string out = "\"";
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}
std::string Quoted(const std::string &text) { return Quoted(text.c_str()); }
// Copies by the string's own length, so zero bytes inside the string are kept.
std::string Text(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

const char *Bool(bool b) { return b ? "true" : "false"; }

// The descriptor is built before its name is read.
std::string ClassName(ObjectDefinition *defn) { return Text(BuildIntrinsicDescriptor(*defn)->className); }

// Descriptors a table names (supers, interfaces, parameter and result
// classes) whether or not they are registered under a name.
std::set<ObjectDefinition *> gSeen;
// Descriptors still to print in the "unregistered" section. gSeen stops a second entry; main fills
// it with every registered descriptor first, so only unregistered ones get here. Null is ignored.
std::vector<ObjectDefinition *> gPending;
void Note(ObjectDefinition *defn) {
    if (defn && gSeen.insert(defn).second) gPending.push_back(defn);
}

// The language's spelling: "Integer", "Dictionary", "String()", "Double(,)";
// null is Variant.
std::string TypeText(const TypeRef *type) {
    // For an array, one comma per dimension beyond the first: Double with 2 dimensions gives
    // "Double(,)", with 1 gives "String()"-style "()". An object or class type also queues its
    // descriptor for printing. Unknown kinds give "?".
    if (!type) return "Variant";
    switch (type->kind) {
    case kTypePrimitive: {
        const char *name = static_cast<const PrimitiveTypeRef *>(type)->name;
        return name ? name : "";
    }
    case kTypeArray: {
        auto *array = static_cast<const ArrayTypeRef *>(type);
        std::string commas(array->dimensions > 1 ? size_t(array->dimensions - 1) : 0, ',');
        return TypeText(array->element) + "(" + commas + ")";
    }
    case kTypeObject:
    case kTypeClass: {
        ObjectDefinition *defn = ClassOfType(type);
        Note(defn);
        return ClassName(defn);
    }
    case kTypeNamedClass:
        return static_cast<const NamedClassTypeRef *>(type)->name;
    default:
        return "?";
    }
}

bool IsStringType(const TypeRef *type) {
    return type && type->kind == kTypePrimitive &&
           std::strcmp(static_cast<const PrimitiveTypeRef *>(type)->name, "String") == 0;
}
// Any primitive, String included; PrintParams tests for String first, so a String default is
// printed as text.
bool IsValueType(const TypeRef *type) { return type && type->kind == kTypePrimitive; }

// Whether compiled code can bind `name` and gets `routine` when it does:
// "yes", "no" (not in the export table) or "other" (the name binds to a
// different routine).
const char *ExportState(const char *name, void *routine) {
    // A null name gives "none". A null routine counts as "yes" once the name is in the table.
    if (!name) return "none";
    const ExportEntry *e = FindExportForBinding(name);
    if (!e) return "no";
    if (routine && e->routine != routine) return "other";
    return "yes";
}

// "code" is true only when there is a routine to call.
std::string EntryJson(const char *name, void *routine) {
    if (!name) return "null";
    return "{\"name\": " + Quoted(name) + ", \"export\": " + Quoted(ExportState(name, routine)) +
           ", \"code\": " + Bool(routine != nullptr) + "}";
}

// A null list prints []. A default is printed as quoted text for String, as an int for other
// primitives, and as null for anything else.
void PrintParams(const IntrinsicParamEntry *params, int32_t count) {
    std::printf("[");
    for (int32_t i = 0; i < count && params; ++i) {
        const IntrinsicParamEntry &p = params[i];
        std::printf("%s{\"name\": %s, \"type\": %s, \"byref\": %s, \"paramarray\": %s", i ? ", " : "",
                    Quoted(p.name).c_str(), Quoted(TypeText(p.type)).c_str(), Bool(p.flags & kParamByRef),
                    Bool(p.paramArray != 0));
        if (p.flags & kParamHasDefault) {
            if (IsStringType(p.type))
                std::printf(", \"default\": %s", Quoted(p.defaultValue.text ? p.defaultValue.text : "").c_str());
            else if (IsValueType(p.type))
                std::printf(", \"default\": %d", int(p.defaultValue.integer));
            else
                std::printf(", \"default\": null");
        }
        std::printf("}");
    }
    std::printf("]");
}

// Converts every class but not modules, so "converted" is always false for a module. Supers,
// interfaces and parameter or result types met while printing are queued, and main prints them
// later.
void PrintDescriptor(ObjectDefinition *defn, bool registered, bool module, bool first) {
    BuildIntrinsicDescriptor(*defn);
    // Converting gives the event slots the runtime raises events through.
    ClassDefinition *cls = module ? nullptr : ConvertDefinition(defn);
    std::printf("%s\n  {\"name\": %s, \"registered\": %s, \"module\": %s, \"converted\": %s,\n", first ? "" : ",",
                Quoted(Text(defn->className)).c_str(), Bool(registered), Bool(module), Bool(cls != nullptr));
    if (defn->super) Note(defn->super);
    std::printf("   \"super\": %s, \"interface\": %s, \"size\": %u,\n",
                defn->super ? Quoted(ClassName(defn->super)).c_str() : "null", Bool(defn->isInterface),
                unsigned(defn->objectSize));
    std::printf("   \"initializer\": %s, \"finalizer\": %s,\n",
                EntryJson(defn->initializer.name, defn->initializer.toc).c_str(),
                EntryJson(defn->finalizer.name, defn->finalizer.toc).c_str());
    std::printf("   \"interfaces\": [");
    bool firstItem = true;
    for (InterfaceItem *item = defn->interfaces; item; item = item->next) {
        Note(item->iface);
        std::printf("%s%s", firstItem ? "" : ", ", Quoted(ClassName(item->iface)).c_str());
        firstItem = false;
    }
    std::printf("],\n   \"methods\": [");
    firstItem = true;
    for (MethodItem *m = defn->methods; m; m = m->next) {
        const IntrinsicMethodEntry &e = m->entry;
        std::printf("%s\n    {\"name\": %s, \"params\": ", firstItem ? "" : ",", Quoted(Text(m->name)).c_str());
        PrintParams(e.params, e.paramCount);
        std::printf(", \"result\": %s, \"entry\": %s, \"assigner\": %s, \"extension\": %u, \"flags\": %u}",
                    e.result ? Quoted(TypeText(e.result)).c_str() : "null", EntryJson(e.entryName, e.function).c_str(),
                    EntryJson(e.assignerName, e.assigner).c_str(), unsigned(e.extensionKind), unsigned(e.flags));
        firstItem = false;
    }
    std::printf("],\n   \"properties\": [");
    firstItem = true;
    for (PropertyItem *p = defn->properties; p; p = p->next) {
        std::printf("%s\n    {\"name\": %s, \"type\": %s, \"getter\": %s, \"setter\": %s, \"offset\": %u, "
                    "\"slot\": %s}",
                    firstItem ? "" : ",", Quoted(Text(p->name)).c_str(), Quoted(TypeText(p->type)).c_str(),
                    EntryJson(p->getterName, p->getter).c_str(), EntryJson(p->setterName, p->setter).c_str(),
                    unsigned(p->fieldOffset), Bool(p->kind != kPropertyItemNoSlot));
        firstItem = false;
    }
    std::printf("],\n   \"events\": [");
    firstItem = true;
    for (HookItem *h = defn->hooks; h; h = h->next) {
        std::printf("%s\n    {\"name\": %s, \"params\": %s, \"result\": %s, \"slot\": %d}", firstItem ? "" : ",",
                    Quoted(Text(h->name)).c_str(), Quoted(Text(h->parameters)).c_str(),
                    h->resultType ? Quoted(Text(h->resultType)).c_str() : "null", int(h->slotIndex));
        firstItem = false;
    }
    std::printf("],\n   \"handles\": [");
    firstItem = true;
    for (HookInstance *hi = defn->hookInstances; hi; hi = hi->next) {
        std::printf("%s%s", firstItem ? "" : ", ", Quoted(Text(hi->eventName)).c_str());
        firstItem = false;
    }
    std::printf("]}");
}

// Always exactly two entries; a missing form prints null, and each name present is looked up as an
// entry point.
void PrintForms(const char *const *forms) {
    std::printf("[");
    bool first = true;
    for (int i = 0; i < 2; ++i) {
        if (!forms[i]) {
            std::printf("%snull", first ? "" : ", ");
        } else {
            std::printf("%s%s", first ? "" : ", ", EntryJson(forms[i], LookupEntryPoint(forms[i])).c_str());
        }
        first = false;
    }
    std::printf("]");
}

}  // namespace

int main() {
    InitProcessLocks();
    RuntimeInitExternalClasses();

    std::map<std::string, ObjectDefinition *> classes, modules;
    // std::map keeps names in order, so classes and modules print sorted and the output is the
    // same on every run.
    for (ObjectDefinition *d : RegisteredIntrinsicClasses()) classes[Text(d->className)] = d;
    for (ObjectDefinition *d : RegisteredIntrinsicModules()) modules[Text(d->className)] = d;

    for (auto &[name, defn] : classes) gSeen.insert(defn);
    for (auto &[name, defn] : modules) gSeen.insert(defn);

    std::printf("{\"classes\": [");
    bool first = true;
    for (auto &[name, defn] : classes) {
        PrintDescriptor(defn, true, false, first);
        first = false;
    }
    // Then the modules, and last the descriptors only a table names.
    std::printf("],\n\"modules\": [");
    first = true;
    for (auto &[name, defn] : modules) {
        PrintDescriptor(defn, true, true, first);
        first = false;
    }
    std::printf("],\n\"unregistered\": [");
    first = true;
    // The stack is read again on each pass, so descriptors queued while one is printed are printed
    // too, until none are left.
    while (!gPending.empty()) {
        ObjectDefinition *defn = gPending.back();
        gPending.pop_back();
        PrintDescriptor(defn, false, false, first);
        first = false;
    }
    std::printf("],\n\"functions\": [");
    int count = 0;
    // The count is written through the pointer.
    const GlobalFunction *rows = GlobalFunctionRows(&count);
    for (int i = 0; i < count; ++i) {
        const GlobalFunction &fn = rows[i];
        std::printf("%s\n  {\"name\": %s, \"byte_forms\": ", i ? "," : "", Quoted(fn.name).c_str());
        PrintForms(fn.byteForms);
        std::printf(", \"character_forms\": ");
        PrintForms(fn.characterForms);
        std::printf(", \"method_form\": %s}",
                    fn.methodForm ? EntryJson(fn.methodForm, LookupEntryPoint(fn.methodForm)).c_str() : "null");
    }
    std::printf("]}\n");
    return 0;
}
