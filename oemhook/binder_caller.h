// The UID of the binder caller that the current thread is serving, read
// through the platform binder library, which is loaded at run time.
#pragma once

#include <cstdint>

// Loads "libbinder.so" and resolves IPCThreadState::self() and
// getCallingUid() (the const form, else the older non-const one). 0 when
// both are there; -1 after logging why not, with the library released and
// nothing kept.
int binder_caller_resolve();

// Reads the calling UID and sends the mapping for url with it. Must run on
// the thread that serves the binder call whose caller is registered.
void register_with_calling_uid(const char* url, int32_t origin);
