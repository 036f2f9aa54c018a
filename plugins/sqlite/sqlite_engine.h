// The SQLite database engine: a plugin whose class SQLiteDatabase
// (superclass Database) keeps its tables in one SQLite file and runs the
// SQL itself (native select, execute, transactions, schemas).
#pragma once
#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

// name -> routine, as the runtime's LookupEntryPoint answers.
typedef void *(*VexaResolver)(const char *name);

// Registers the engine and the SQLiteDatabase class through the
// resolver's routines (the class only where the runtime offers
// PluginRegisterClass).  0 when a routine the engine needs is missing.
int32_t SQLiteRegister(VexaResolver resolver);

// SQLiteDatabase's constructor: gives a Database object a SQLite engine.
void SQLiteDatabaseConstructor(VexaObject *self);

#ifdef __cplusplus
}
#endif
