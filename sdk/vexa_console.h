/* vexa_console.h - console and service applications, the event loop, standard streams.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_CONSOLE_H
#define VEXA_SDK_CONSOLE_H

#endif
