// Protocol 2.5 as the Java side sees it: the constants of the two-valued
// attribute, the factory signatures with bit indexes and that attribute,
// and the natives only this version has (n6 with 36 parameters, n15).
#pragma once

#include "adapter_exports.h"

#include <jni.h>

struct VersionBindings {
    jint i18, i19;
};

constexpr const char* KB_M1_SIGNATURE =
    "(IIIIIIILjava/lang/String;JJIIIII)Lcom/ovrelnet/client/core/cea/CEAMessage;";
constexpr const char* KB_M21_SIGNATURE =
    "(IIIIILjava/lang/String;IIIIIIIIIIZ[I[II)Lcom/ovrelnet/client/core/cea/CEAMessage;";

extern "C" {

JNIEXPORT jboolean JNICALL KB_NATIVE(n6)(JNIEnv* env, jobject self, jint p1, jint p2, jint p3,
                                         jint p4, jint p5, jint p6, jboolean p7, jboolean p8,
                                         jboolean p9, jboolean p10, jboolean p11, jboolean p12,
                                         jboolean p13, jint p14, jint p15, jint p16, jint p17,
                                         jint p18, jint p19, jint p20, jint p21, jint p22, jint p23,
                                         jint p24, jint p25, jstring p26, jint p27, jint p28,
                                         jintArray p29, jstring p30, jintArray p31, jintArray p32,
                                         jintArray p33, jint p34, jintArray p35, jint p36);
JNIEXPORT jboolean JNICALL KB_NATIVE(n15)(JNIEnv* env, jobject self, jint count, jintArray values);

}  // extern "C"
