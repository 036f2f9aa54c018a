// The CSV database engine: a plugin whose class CSVDatabase (superclass
// Database) reads a folder of CSV files as tables, one table scan at a
// time, and leaves SELECT to the runtime's engine.
#pragma once
#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

// name -> routine, as the runtime's LookupEntryPoint answers.
typedef void *(*VexaResolver)(const char *name);

// Registers the engine and the CSVDatabase class through the resolver's
// routines (the class only where the runtime offers PluginRegisterClass).
// 0 when a routine the engine needs is missing.
int32_t CSVRegister(VexaResolver resolver);

// Gives a Database object a CSV engine (the field limit and the memory
// budget are the defaults).
void CSVDatabaseConstructor(VexaObject *self);
// The same with a memory budget: tables whose file is larger are read
// from the file by each scan instead of being held.
void CSVDatabaseConstructorWithBudget(VexaObject *self, int64_t memoryBudget);

// Fields longer than this are refused (CSVDatabase.MaxFieldBytes changes it).
#define CSV_MAX_FIELD_BYTES (1u << 20)

#ifdef __cplusplus
}
#endif
