/* Properties of built-in classes by name, the way compiled code reaches
 * them: the class's property row, its getter or setter called with the
 * row's parameter. */
#ifndef PROPERTY_SUPPORT_H
#define PROPERTY_SUPPORT_H

/* Walks from the object's class up through super and returns the first row whose name compares
   equal, so a subclass row hides an inherited row of the same name; returns 0 when no class in the
   chain has one. */
static inline const VexaPropertyEntry *Property(VexaObject *o, VexaString *name) {
    VexaClassDefinition *cls;
    int i;
    for (cls = RuntimeClassOf(o); cls; cls = cls->super)
        for (i = 0; i < cls->propertyCount; ++i)
            if (RuntimeStringCompare(cls->properties[i].name, name) == 0) return &cls->properties[i];
    return 0;
}
/* The getter is called with the row's fieldOffset as its second argument; Property's result is
   used unchecked, so the name must exist somewhere on the object's class chain. */
static inline int32_t GetInt(VexaObject *o, VexaString *name) {
    const VexaPropertyEntry *p = Property(o, name);
    return ((int32_t(*)(VexaObject *, uint32_t))p->getter)(o, p->fieldOffset);
}
static inline void SetInt(VexaObject *o, VexaString *name, int32_t value) {
    const VexaPropertyEntry *p = Property(o, name);
    ((void (*)(VexaObject *, uint32_t, int32_t))p->setter)(o, p->fieldOffset, value);
}
static inline VexaString *GetText(VexaObject *o, VexaString *name) {
    const VexaPropertyEntry *p = Property(o, name);
    return ((VexaString * (*)(VexaObject *, uint32_t)) p->getter)(o, p->fieldOffset);
}
static inline void SetText(VexaObject *o, VexaString *name, const char *value) {
    const VexaPropertyEntry *p = Property(o, name);
    /* The C string becomes a runtime string only for the setter call, and this function releases
       its own reference right after. */
    VexaString *s = StringFromCString(value);
    ((void (*)(VexaObject *, uint32_t, VexaString *))p->setter)(o, p->fieldOffset, s);
    RuntimeUnlockString(s);
}

#endif
