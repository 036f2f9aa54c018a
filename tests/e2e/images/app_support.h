/* The application object of a test image: a subclass of ConsoleApplication
 * or ServiceApplication whose event slots the image fills with its own
 * handlers, then one instance registered with the runtime. */
#ifndef APP_SUPPORT_H
#define APP_SUPPORT_H

/* objectSize 0 keeps the base class's size. */
static inline VexaClassDefinition *AppSubclass(VexaString *baseName, VexaString *name, uint32_t objectSize) {
    VexaClassDefinition *base, *cls;
    RuntimeInitExternalClasses();
    base = RuntimeLookupClass(baseName);
    cls = RuntimeNewClass(base, base->methodCount, base->interfaceCount, base->eventCount, 0,
                          base->propertyCount);
    cls->name = RuntimeLockString(name);
    cls->objectSize = objectSize ? objectSize : base->objectSize;
    return cls;
}

/* Answers what registration answers (a service: the dispatcher's result). */
static inline int32_t RegisterApp(VexaClassDefinition *cls, int32_t isService) {
    VexaObject *app = RuntimeNewObject(cls);
    int32_t result = RuntimeRegisterConsoleAppObject(app, isService);
    RuntimeUnlockObject(app);
    return result;
}

#endif
