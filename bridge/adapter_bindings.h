// The adapter's process-wide table of Java method identifiers and constants,
// filled once by n1, and the mapping between kernel action codes and the
// Java action constants. The constants of the protocol version alone and its
// two factory signatures that differ come from its version.h.
#pragma once

#include "adapter_exports.h"
#include "version.h"

#include <jni.h>

#include <cstdint>
#include <span>

struct AdapterBindings : VersionBindings {
    jmethodID m1, m2, m3, m4, m19, m5, m13, m14, m17, m15, m18, m20, m21, m16;
    jint i1, i2, i3, i4, i5;
    jint i9, i10, i11;
    jint i6, i7, i8;
};

extern AdapterBindings adapter_bindings;

// One static int constant that n1 reads into the table.
struct FieldBinding {
    const char* name;
    jint AdapterBindings::*slot;
};

// The constants in the order n1 reads them; each version gives its own.
extern const std::span<const FieldBinding> version_fields;

// Kernel action code for a Java action value; false when the value has none.
bool kaction_of_java(jint value, uint8_t* code);
