// n1: binds the factory methods and reads the constants of CEAAdapterImpl;
// convertKAction and its inverse. What n1 reads after the methods is the
// version's list of constants (version_bindings.cpp).
#include "adapter_bindings.h"

#include "adapter_exports.h"

#include <cstddef>

AdapterBindings adapter_bindings;

namespace {

#define KB_MESSAGE "Lcom/ovrelnet/client/core/cea/CEAMessage;"

struct MethodBinding {
    const char* name;
    const char* signature;
    jmethodID AdapterBindings::*slot;
};

// Looked up in this order; the first one missing ends n1. Only m1 and m21
// take other arguments in another protocol version.
constexpr MethodBinding METHODS[] = {
    {"m1", KB_M1_SIGNATURE, &AdapterBindings::m1},
    {"m2", "()" KB_MESSAGE, &AdapterBindings::m2},
    {"m3", "()" KB_MESSAGE, &AdapterBindings::m3},
    {"m4", "()" KB_MESSAGE, &AdapterBindings::m4},
    {"m19", "()" KB_MESSAGE, &AdapterBindings::m19},
    {"m5", "()" KB_MESSAGE, &AdapterBindings::m5},
    {"m13", "()" KB_MESSAGE, &AdapterBindings::m13},
    {"m14", "(I)" KB_MESSAGE, &AdapterBindings::m14},
    {"m17", "(I)" KB_MESSAGE, &AdapterBindings::m17},
    {"m15", "(Ljava/lang/String;)" KB_MESSAGE, &AdapterBindings::m15},
    {"m18", "(II)" KB_MESSAGE, &AdapterBindings::m18},
    {"m20", "(IILjava/lang/String;)" KB_MESSAGE, &AdapterBindings::m20},
    {"m21", KB_M21_SIGNATURE, &AdapterBindings::m21},
    {"m16", "(Ljava/lang/String;)V", &AdapterBindings::m16},
};

#undef KB_MESSAGE

}  // namespace

extern "C" JNIEXPORT void JNICALL KB_NATIVE(n1)(JNIEnv* env, jclass cls) {
    // A failed lookup leaves its NoSuchMethodError or NoSuchFieldError
    // pending for the Java caller; nothing after it is looked up.
    for (const MethodBinding& m : METHODS) {
        jmethodID id = env->GetMethodID(cls, m.name, m.signature);
        if (id == nullptr)
            return;
        adapter_bindings.*m.slot = id;
    }
    for (const FieldBinding& f : version_fields) {
        jfieldID id = env->GetStaticFieldID(cls, f.name, "I");
        if (id == nullptr)
            return;
        adapter_bindings.*f.slot = env->GetStaticIntField(cls, id);
    }
}

bool kaction_of_java(jint value, uint8_t* code) {
    const AdapterBindings& b = adapter_bindings;
    // Tested in this order, so of two equal constants the lower code wins.
    const jint constants[] = {b.i1, b.i2, b.i3, b.i4, b.i5};
    constexpr uint8_t codes[] = {1, 2, 3, 4, 6};
    for (size_t k = 0; k < sizeof(codes); ++k) {
        if (value == constants[k]) {
            *code = codes[k];
            return true;
        }
    }
    return false;
}

extern "C" JNIEXPORT jint convertKAction(unsigned int code) {
    const AdapterBindings& b = adapter_bindings;
    switch (code) {
        case 0:
            return 0;
        case 1:
            return b.i1;
        case 2:
            return b.i2;
        case 3:
            return b.i3;
        case 4:
            return b.i4;
        case 6:
            return b.i5;
        // Code 5 has no Java constant: like the codes above 6 it is passed on unchanged.
        default:
            return static_cast<jint>(code);
    }
}
