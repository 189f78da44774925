// Everything the adapter library exports: the JNI natives of CEAAdapterImpl,
// bound by name, and the named library functions. The natives whose Java
// declaration differs between protocol versions (n6, and n15 of version 2.5)
// are declared in the version's version.h.
#pragma once

#include <jni.h>

#define KB_NATIVE(name) Java_com_ovrelnet_android_core_cea_CEAAdapterImpl_##name

extern "C" {

JNIEXPORT void JNICALL KB_NATIVE(n1)(JNIEnv* env, jclass cls);
JNIEXPORT jboolean JNICALL KB_NATIVE(n2)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n3)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n4)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n5)(JNIEnv* env, jobject self, jint a, jint b, jint c);
JNIEXPORT jboolean JNICALL KB_NATIVE(n7)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n8)(JNIEnv* env, jobject self);
JNIEXPORT jobject JNICALL KB_NATIVE(n9)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n10)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n11)(JNIEnv* env, jobject self, jint count, jobjectArray names,
                                          jintArray bits);
JNIEXPORT jboolean JNICALL KB_NATIVE(n12)(JNIEnv* env, jobject self, jint a, jint b, jstring s);
JNIEXPORT jboolean JNICALL KB_NATIVE(n13)(JNIEnv* env, jobject self, jlong a, jint b);
JNIEXPORT jboolean JNICALL KB_NATIVE(n14)(JNIEnv* env, jobject self, jlong a, jint b, jlong c);

JNIEXPORT int sendCommVersionReq();
JNIEXPORT int sendHeartBeat();
JNIEXPORT jint convertKAction(unsigned int code);

}  // extern "C"

// The natives of the protocol version that the build chose.
#include "version.h"
