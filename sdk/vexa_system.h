/* vexa_system.h - the System and Network modules.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Every member takes the module object first (getSystemObject,
 * getNetworkObject). */
#ifndef VEXA_SDK_SYSTEM_H
#define VEXA_SDK_SYSTEM_H

VexaObject *getSystemObject(void);
VexaObject *getNetworkObject(void);

/* Log levels: the first argument of SystemLogger. */
#define VEXA_LOG_EMERGENCY   1000
#define VEXA_LOG_ALERT       1001
#define VEXA_LOG_CRITICAL    1002
#define VEXA_LOG_ERROR       1003
#define VEXA_LOG_WARNING     1004
#define VEXA_LOG_NOTICE      1005
#define VEXA_LOG_INFORMATION 1006
#define VEXA_LOG_DEBUG       1007
#define VEXA_LOG_SUCCESS     1008

/* An event-log entry under the executable's name (registered as an event
 * source on first use, else "Userenv"); failures are silent. */
void SystemLogger(VexaObject *system, int32_t level, VexaString *msg);
/* The message to the debugger's output. */
void SystemDebugLogger(VexaObject *system, VexaString *msg);
/* A missing and an empty variable both read as the empty string. */
VexaString *SystemGetEnvVariable(VexaObject *system, VexaString *name);
void SystemSetEnvVariable(VexaObject *system, VexaString *name, VexaString *value);
/* The command line as the process received it, quoting kept. */
VexaString *SystemGetCommandLine(VexaObject *system, uint32_t unused);

int32_t SystemGetNetworkInterfaceCount(VexaObject *system, uint32_t unused);
/* A NetworkInterface (MACAddress, IPAddress, SubnetMask); index from 0;
 * OutOfBoundsException past the end. */
VexaObject *GetNetworkInterfaceObject(VexaObject *system, int32_t index);
int32_t SystemIsFunctionAvailable(VexaObject *system, VexaString *functionName, VexaString *libraryName);
int32_t SystemGetSerialPortCount(VexaObject *system, uint32_t unused);
/* The port's name ("COM1" ...); the empty string past the end. */
VexaString *SystemGetSerialPort(VexaObject *system, int32_t index);
/* Kept for source compatibility: 0 or false here. */
int32_t SystemGestalt(VexaObject *system, VexaString *selector, int32_t *result);
uint32_t SystemPixel(VexaObject *system, int32_t x, int32_t y);
int32_t SystemPenType(VexaObject *system, uint32_t unused);
int32_t SystemPenPressure(VexaObject *system, uint32_t unused);
int32_t SystemPenButtonPushed(VexaObject *system, uint32_t unused);

/* NetworkInterface: field 0 MACAddress, 1 IPAddress, 2 SubnetMask. */
VexaString *NetworkInterfaceFieldGetter(VexaObject *networkInterface, uint32_t field);
void NetworkInterfaceDestructor(VexaObject *networkInterface);

/* Whether the machine has a working network connection (SensApi). */
int32_t NetworkSafeToConnect(VexaObject *network);

#endif
