// A JNI environment double for the adapter's natives: strings, int arrays
// and object arrays of its own, every obtained element buffer counted until
// it is released, failures on demand, and a log of factory method calls.
// Buffers are exact-size heap copies, so AddressSanitizer sees any read past
// them or after their release.
#pragma once

#include <jni.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fakejni {

struct String {
    std::string utf;    // modified UTF-8 bytes
    bool fail = false;  // GetStringUTFChars gives null
};

struct IntArray {
    std::vector<jint> values;
    bool fail = false;  // GetIntArrayElements gives null
};

struct ObjectArray {
    std::vector<jobject> items;
};

// One argument of a factory method call: an int/long value or a reference.
struct Arg {
    int64_t value = 0;
    jobject ref = nullptr;
};

struct Call {
    std::string method;
    std::vector<Arg> args;
};

struct Env;

// The JNIEnv handed to the natives, knowing the double it belongs to.
struct Box : JNIEnv_ {
    Env* owner;
};

struct Env {
    Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    JNIEnv* env() { return &box_; }

    jstring str(const std::string& utf, bool fail = false);
    jintArray ints(std::vector<jint> values, bool fail = false);
    jobjectArray objects(std::vector<jobject> items);
    jclass cls() { return reinterpret_cast<jclass>(&class_tag_); }
    jobject self() { return reinterpret_cast<jobject>(&self_tag_); }

    // Contents of a Java object that the natives created.
    std::string text(jobject s) const;
    std::vector<jint> int_values(jobject a) const;

    // Names missing from the class: GetMethodID / GetStaticFieldID give null.
    std::set<std::string> missing;
    std::map<std::string, jint> statics;  // static int fields by name
    std::vector<std::string> lookups;     // every name looked up, in order
    std::vector<Call> calls;              // factory methods called
    std::set<const void*> held;           // element buffers not released yet
    int releases_without_abort = 0;       // int arrays released with another mode
    int element_refs = 0;                 // GetObjectArrayElement results not deleted
    bool exception_pending = false;

    // Storage behind the handles.
    std::vector<std::unique_ptr<String>> strings;
    std::vector<std::unique_ptr<IntArray>> arrays;
    std::vector<std::unique_ptr<ObjectArray>> object_arrays;
    std::map<std::string, std::unique_ptr<std::string>> method_names;
    int class_tag_ = 0;
    int self_tag_ = 0;
    int message_tag_ = 0;

   private:
    JNINativeInterface_ table_{};
    Box box_{};
};

Env& of(JNIEnv* env);

}  // namespace fakejni
