// Protocol 1 as the Java side sees it: the type constants i12 to i17 that
// stand for the kernel's single type bits, the factory signatures without
// bit indexes and attribute, and n6 with 35 parameters. There is no n15.
#pragma once

#include "adapter_exports.h"

#include <jni.h>

#include <cstdint>

struct VersionBindings {
    jint i12;                      // any type value without a bit of its own (events only)
    jint i13, i14, i15, i16, i17;  // type bits 0x01, 0x02, 0x04, 0x08, 0x80
};

constexpr const char* KB_M1_SIGNATURE =
    "(IIIIILjava/lang/String;JJIIII)Lcom/ovrelnet/client/core/cea/CEAMessage;";
constexpr const char* KB_M21_SIGNATURE =
    "(IIIIILjava/lang/String;IIIIIIIIII[I[II)Lcom/ovrelnet/client/core/cea/CEAMessage;";

// The type bit of a Java type constant (i13 to i17, tested in that order);
// 0 for any other value.
uint8_t type_bit_of_java(jint value);
// The Java type constant of a type bit; i12 for any other value, 0 included.
jint java_of_type_bit(uint8_t bit);

extern "C" {

JNIEXPORT jboolean JNICALL KB_NATIVE(n6)(JNIEnv* env, jobject self, jint p1, jint p2, jint p3,
                                         jint p4, jint p5, jint p6, jboolean p7, jboolean p8,
                                         jboolean p9, jboolean p10, jboolean p11, jboolean p12,
                                         jboolean p13, jint p14, jint p15, jint p16, jint p17,
                                         jint p18, jint p19, jint p20, jint p21, jint p22, jint p23,
                                         jint p24, jint p25, jstring p26, jint p27, jint p28,
                                         jintArray p29, jstring p30, jintArray p31, jintArray p32,
                                         jint p33, jintArray p34, jint p35);

}  // extern "C"
