/*
 * Fills a JNIEnv function table with plain functions that find their Env through the Box the
 * natives receive, so each Env keeps its own objects, counters and logs. Handles are raw pointers
 * to String, IntArray and ObjectArray records owned by the Env, or to tag fields for the class,
 * the receiver and returned messages. Get calls hand out malloc'd copies recorded in held, and
 * release calls demand a held pointer or abort. Method lookups store a "name signature" string
 * whose address becomes the jmethodID, which record_call later parses to read the call's varargs.
 */
#include "fake_jni.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cstdio>

namespace fakejni {

namespace {

// Prints the misuse and aborts, so a wrong JNI call ends the test run instead of returning.
[[noreturn]] void misuse(const char* what) {
    fprintf(stderr, "JNI misuse: %s\n", what);
    abort();
}

String* as_string(jobject o) {
    return reinterpret_cast<String*>(o);
}
IntArray* as_ints(jobject o) {
    return reinterpret_cast<IntArray*>(o);
}

// The id is the address of a string owned by method_names, so it is stable for the Env's life, and
// a repeated lookup of a name returns the same id. A name in missing sets exception_pending and
// returns null.
jmethodID get_method_id(JNIEnv* e, jclass, const char* name, const char* sig) {
    Env& f = of(e);
    f.lookups.push_back(name);
    if (f.missing.count(name)) {
        f.exception_pending = true;
        return nullptr;
    }
    auto& slot = f.method_names[name];
    if (!slot)
        slot = std::make_unique<std::string>(std::string(name) + " " + sig);
    return reinterpret_cast<jmethodID>(slot.get());
}

// Only int statics are supported: any signature other than "I" is treated like a missing name. The
// id's string holds just the name, which get_static_int_field looks up in statics.
jfieldID get_static_field_id(JNIEnv* e, jclass, const char* name, const char* sig) {
    Env& f = of(e);
    f.lookups.push_back(name);
    if (f.missing.count(name) || strcmp(sig, "I") != 0) {
        f.exception_pending = true;
        return nullptr;
    }
    auto& slot = f.method_names[name];
    if (!slot)
        slot = std::make_unique<std::string>(name);
    return reinterpret_cast<jfieldID>(slot.get());
}

jint get_static_int_field(JNIEnv* e, jclass, jfieldID id) {
    // std::map::at throws std::out_of_range when the test did not put the name in statics.
    return of(e).statics.at(*reinterpret_cast<std::string*>(id));
}

const char* get_string_utf_chars(JNIEnv* e, jstring s, jboolean* is_copy) {
    if (is_copy)
        *is_copy = JNI_TRUE;
    String* str = as_string(s);
    if (str->fail)
        return nullptr;
    // Copies the bytes with their terminator, so the buffer is exactly size plus one; for example
    // "ab" gives a 3-byte allocation.
    char* copy = static_cast<char*>(malloc(str->utf.size() + 1));
    memcpy(copy, str->utf.c_str(), str->utf.size() + 1);
    of(e).held.insert(copy);
    return copy;
}

jsize get_string_utf_length(JNIEnv*, jstring s) {
    return static_cast<jsize>(as_string(s)->utf.size());
}

// Only a pointer still in held may be released: a second release or a pointer this Env never
// handed out aborts.
void release_string_utf_chars(JNIEnv* e, jstring, const char* chars) {
    if (!of(e).held.erase(chars))
        misuse("released a string not held");
    free(const_cast<char*>(chars));
}

jsize get_array_length(JNIEnv* e, jarray a) {
    // Object arrays are recognised by address among those this Env created; any other handle is
    // read as an IntArray.
    for (auto& arr : of(e).object_arrays) {
        if (reinterpret_cast<jarray>(arr.get()) == a)
            return static_cast<jsize>(arr->items.size());
    }
    return static_cast<jsize>(as_ints(a)->values.size());
}

jint* get_int_array_elements(JNIEnv* e, jintArray a, jboolean* is_copy) {
    if (is_copy)
        *is_copy = JNI_TRUE;
    IntArray* arr = as_ints(a);
    if (arr->fail)
        return nullptr;
    // Exact size; a zero-length array still gets a distinct buffer.
    auto* copy = static_cast<jint*>(malloc(arr->values.size() * sizeof(jint) + 1));
    if (!arr->values.empty())
        memcpy(copy, arr->values.data(), arr->values.size() * sizeof(jint));
    of(e).held.insert(copy);
    return copy;
}

void release_int_array_elements(JNIEnv* e, jintArray, jint* elems, jint mode) {
    Env& f = of(e);
    if (!f.held.erase(elems))
        misuse("released an array not held");
    // Counts releases whose mode is not JNI_ABORT; the buffer is freed without copying back in
    // either case.
    if (mode != JNI_ABORT)
        ++f.releases_without_abort;
    free(elems);
}

jobject get_object_array_element(JNIEnv* e, jobjectArray a, jsize i) {
    // vector::at throws on an index outside the array. Only non-null elements are counted, so
    // element_refs returns to zero once each of them has gone through DeleteLocalRef.
    jobject item = reinterpret_cast<ObjectArray*>(a)->items.at(i);
    if (item)
        ++of(e).element_refs;
    return item;
}

void delete_local_ref(JNIEnv* e, jobject) {
    --of(e).element_refs;
}

// The check a JVM makes under -Xcheck:jni: one-, two- and three-byte forms
// only, each with its continuation bytes.
bool modified_utf8(const char* utf) {
    // The lead byte decides how many continuation bytes follow: below 0x80 none, 110xxxxx one,
    // 1110xxxx two. Four-byte leads and stray continuation bytes fail, so C3 A9 passes and F0 9F
    // 98 80 fails at F0. A terminator where a continuation is expected fails the 10xxxxxx test, so
    // the scan stops there and reads no further.
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf); *p;) {
        int follow = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : -1;
        if (follow < 0)
            return false;
        ++p;
        for (int i = 0; i < follow; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

jstring new_string_utf(JNIEnv* e, const char* utf) {
    if (!modified_utf8(utf))
        misuse("NewStringUTF with bytes that are not modified UTF-8");
    return of(e).str(utf);
}

jintArray new_int_array(JNIEnv* e, jsize n) {
    // Fills new arrays with a nonzero marker, so a native that leaves part of an array unset shows
    // up in int_values.
    return of(e).ints(std::vector<jint>(n, 0x7EADBEEF));
}

void set_int_array_region(JNIEnv*, jintArray a, jsize start, jsize len, const jint* buf) {
    IntArray* arr = as_ints(a);
    // The bounds are summed as size_t so start plus len cannot wrap; for example start 2 with len
    // 3 on a 4-element array aborts.
    if (start < 0 || len < 0 || size_t(start) + size_t(len) > arr->values.size()) {
        misuse("SetIntArrayRegion past the array");
    }
    memcpy(arr->values.data() + start, buf, len * sizeof(jint));
}

// Walks the parameters between the parentheses of the "name (sig)ret" descriptor and takes one
// vararg per parameter: J as jlong, object and array types as a reference, anything else as the
// promoted int. An object type runs to its ';', and an array consumes '[' plus one more character.
void record_call(JNIEnv* e, jmethodID id, va_list args) {
    const std::string& desc = *reinterpret_cast<std::string*>(id);
    Call call;
    call.method = desc.substr(0, desc.find(' '));
    const char* p = desc.c_str() + desc.find('(') + 1;
    while (*p != ')') {
        Arg a;
        switch (*p) {
            case 'J':
                a.value = va_arg(args, jlong);
                ++p;
                break;
            case 'L':
                a.ref = va_arg(args, jobject);
                p = strchr(p, ';') + 1;
                break;
            case '[':
                a.ref = va_arg(args, jobject);
                p += 2;
                break;
            default:
                a.value = va_arg(args, int);
                ++p;
                break;  // I, Z, B, C, S promoted
        }
        call.args.push_back(a);
    }
    of(e).calls.push_back(call);
}

jobject call_object_method_v(JNIEnv* e, jobject, jmethodID id, va_list args) {
    record_call(e, id, args);
    // Every object-returning call yields the same handle, the address of message_tag_, so tests
    // can compare a result against it.
    return reinterpret_cast<jobject>(&of(e).message_tag_);
}

void call_void_method_v(JNIEnv* e, jobject, jmethodID id, va_list args) {
    record_call(e, id, args);
}

// Set only by lookups of a missing name; no function here clears it.
jboolean exception_check(JNIEnv* e) {
    return of(e).exception_pending;
}

}  // namespace

// Only the entries below are filled; the table is value-initialised, so every other JNI function
// pointer is null.
Env::Env() {
    table_.GetMethodID = get_method_id;
    table_.GetStaticFieldID = get_static_field_id;
    table_.GetStaticIntField = get_static_int_field;
    table_.GetStringUTFChars = get_string_utf_chars;
    table_.GetStringUTFLength = get_string_utf_length;
    table_.ReleaseStringUTFChars = release_string_utf_chars;
    table_.GetArrayLength = get_array_length;
    table_.GetIntArrayElements = get_int_array_elements;
    table_.ReleaseIntArrayElements = release_int_array_elements;
    table_.GetObjectArrayElement = get_object_array_element;
    table_.DeleteLocalRef = delete_local_ref;
    table_.NewStringUTF = new_string_utf;
    table_.NewIntArray = new_int_array;
    table_.SetIntArrayRegion = set_int_array_region;
    table_.CallObjectMethodV = call_object_method_v;
    table_.CallVoidMethodV = call_void_method_v;
    table_.ExceptionCheck = exception_check;
    // box_ is what env() returns, and its owner lets of() map that JNIEnv back to this Env;
    // copying is deleted because a copy's box would still point at the original.
    box_.functions = &table_;
    box_.owner = this;
}

Env& of(JNIEnv* env) {
    // Valid only for JNIEnv pointers made by Env::env(), since the cast relies on them being a
    // Box.
    return *static_cast<Box*>(env)->owner;
}

jstring Env::str(const std::string& utf, bool fail) {
    // Records are held by unique_ptr so their addresses, used as handles, stay fixed as the
    // vectors grow.
    strings.push_back(std::make_unique<String>(String{utf, fail}));
    return reinterpret_cast<jstring>(strings.back().get());
}

jintArray Env::ints(std::vector<jint> values, bool fail) {
    arrays.push_back(std::make_unique<IntArray>(IntArray{std::move(values), fail}));
    return reinterpret_cast<jintArray>(arrays.back().get());
}

jobjectArray Env::objects(std::vector<jobject> items) {
    object_arrays.push_back(std::make_unique<ObjectArray>(ObjectArray{std::move(items)}));
    return reinterpret_cast<jobjectArray>(object_arrays.back().get());
}

std::string Env::text(jobject s) const {
    return as_string(s)->utf;
}

// Returns a copy, so a later SetIntArrayRegion does not change values a test already read.
std::vector<jint> Env::int_values(jobject a) const {
    return as_ints(a)->values;
}

}  // namespace fakejni
