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

// Gives a Database object a CSV engine (the field limit is the default).
void CSVDatabaseConstructor(VexaObject *self);

// Fields longer than this are refused (CSVDatabase.MaxFieldBytes changes it).
#define CSV_MAX_FIELD_BYTES (1u << 20)

#ifdef __cplusplus
}
#endif
