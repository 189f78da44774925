// Protocol-version switch of the adapter library. The build sets
// KBRIDGE_PROTOCOL to 25 for libkbridge.2.5 or to 1 for libkbridge.1; the
// records, events and constants that differ between the two are chosen here.
#pragma once

#if !defined(KBRIDGE_PROTOCOL)
#error "KBRIDGE_PROTOCOL must be set by the build (25 or 1)"
#elif KBRIDGE_PROTOCOL == 25
#define KBRIDGE_PROTOCOL_25 1
#elif KBRIDGE_PROTOCOL == 1
#error "the protocol-1 build of the adapter is not written yet"
#else
#error "KBRIDGE_PROTOCOL must be 25 or 1"
#endif
