// Everything the adapter library exports: the JNI natives of CEAAdapterImpl,
// bound by name, and the named library functions.
#pragma once

#include <jni.h>

#define KB_NATIVE(name) Java_com_ovrelnet_android_core_cea_CEAAdapterImpl_##name

extern "C" {

JNIEXPORT void JNICALL KB_NATIVE(n1)(JNIEnv* env, jclass cls);
JNIEXPORT jboolean JNICALL KB_NATIVE(n2)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n3)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n4)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n5)(JNIEnv* env, jobject self, jint a, jint b, jint c);
JNIEXPORT jboolean JNICALL KB_NATIVE(n6)(
    JNIEnv* env, jobject self, jint p1, jint p2, jint p3, jint p4, jint p5, jint p6, jboolean p7,
    jboolean p8, jboolean p9, jboolean p10, jboolean p11, jboolean p12, jboolean p13, jint p14,
    jint p15, jint p16, jint p17, jint p18, jint p19, jint p20, jint p21, jint p22, jint p23,
    jint p24, jint p25, jstring p26, jint p27, jint p28, jintArray p29, jstring p30,
    jintArray p31, jintArray p32, jintArray p33, jint p34, jintArray p35, jint p36);
JNIEXPORT jboolean JNICALL KB_NATIVE(n7)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n8)(JNIEnv* env, jobject self);
JNIEXPORT jobject JNICALL KB_NATIVE(n9)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n10)(JNIEnv* env, jobject self);
JNIEXPORT jboolean JNICALL KB_NATIVE(n11)(JNIEnv* env, jobject self, jint count,
                                          jobjectArray names, jintArray bits);
JNIEXPORT jboolean JNICALL KB_NATIVE(n12)(JNIEnv* env, jobject self, jint a, jint b, jstring s);
JNIEXPORT jboolean JNICALL KB_NATIVE(n13)(JNIEnv* env, jobject self, jlong a, jint b);
JNIEXPORT jboolean JNICALL KB_NATIVE(n14)(JNIEnv* env, jobject self, jlong a, jint b, jlong c);
JNIEXPORT jboolean JNICALL KB_NATIVE(n15)(JNIEnv* env, jobject self, jint count,
                                          jintArray values);

JNIEXPORT int sendCommVersionReq();
JNIEXPORT int sendHeartBeat();
JNIEXPORT jint convertKAction(unsigned int code);

}  // extern "C"
