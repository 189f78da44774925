// The request natives n6, n11, n12 and n15 with any Java values: null or
// short arrays, null strings, strings that cannot be obtained, any counts
// and numbers. Every obtained string and array is released (with JNI_ABORT
// for arrays) and every element reference dropped whatever the path; a
// request is sent whole or not at all, and false sends nothing.
#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "fake_channel.h"
#include "fake_jni.h"
#include "fuzz_input.h"

#include <string>

namespace {

// Takes one byte: below 128 it maps to k % 70 - 3, so -3 to 66 (k = 2 gives -1); otherwise the
// next four bytes give any 32-bit value.
jint any_int(FuzzInput& in) {
    uint8_t k = in.u8();
    if (k < 128)
        return k % 70 - 3;  // small counts and indexes, a few negative
    return static_cast<jint>(in.u32());
}

// One selector byte in eight (k % 8 == 0) gives null; otherwise up to 599 bytes are read and cut
// at the first zero byte, and k % 8 == 1 is passed to f.str as its flag.
jstring any_string(FuzzInput& in, fakejni::Env& f) {
    uint8_t k = in.u8();
    if (k % 8 == 0)
        return nullptr;
    std::vector<uint8_t> b = in.bytes(in.u16() % 600);
    std::string s(b.begin(), b.end());
    s = s.substr(0, s.find('\0'));
    return f.str(s, k % 8 == 1);
}

// Null for one selector in eight; otherwise up to 79 elements, each drawn by any_int, with k % 8
// == 1 passed to f.ints.
jintArray any_ints(FuzzInput& in, fakejni::Env& f) {
    uint8_t k = in.u8();
    if (k % 8 == 0)
        return nullptr;
    std::vector<jint> v(in.u8() % 80);
    for (auto& x : v) x = any_int(in);
    return f.ints(v, k % 8 == 1);
}

// Null for one selector in eight; otherwise up to 79 elements, each from any_string, so single
// elements can be null.
jobjectArray any_names(FuzzInput& in, fakejni::Env& f) {
    uint8_t k = in.u8();
    if (k % 8 == 0)
        return nullptr;
    std::vector<jobject> v(in.u8() % 80);
    for (auto& x : v) x = any_string(in, f);
    return f.objects(v);
}

}  // namespace

// Sets statics i1 to i19 to 1001 to 1019 before n1 runs, then calls one native per loop until the
// input is used up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    fakechannel::reset();
    fakejni::Env f;
    adapter_bindings = AdapterBindings{};
    for (int i = 1; i <= 19; ++i) f.statics["i" + std::to_string(i)] = 1000 + i;
    KB_NATIVE(n1)(f.env(), f.cls());
    JNIEnv* e = f.env();

    while (!in.empty()) {
        size_t before = fakechannel::sent.size();
        jboolean ok = JNI_FALSE;
        // Selector 3 falls to the default case and calls n15.
        switch (in.u8() % 4) {
            case 0: {
                jint p[25];
                for (auto& x : p) x = any_int(in);
                jboolean z[7];
                for (auto& x : z) x = in.u8() & 1;
                jstring s26 = any_string(in, f);
                jint p27 = any_int(in), p28 = any_int(in);
                jintArray a29 = any_ints(in, f);
                jstring s30 = any_string(in, f);
                jintArray a31 = any_ints(in, f), a32 = any_ints(in, f), a33 = any_ints(in, f);
                jint p34 = any_int(in);
                jintArray a35 = any_ints(in, f);
                jint p36 = any_int(in);
                // The ints and booleans are interleaved as n6's parameter list orders them: six
                // ints, seven booleans, then twelve more ints.
                ok = KB_NATIVE(n6)(e, f.self(), p[0], p[1], p[2], p[3], p[4], p[5], z[0], z[1],
                                   z[2], z[3], z[4], z[5], z[6], p[6], p[7], p[8], p[9], p[10],
                                   p[11], p[12], p[13], p[14], p[15], p[16], p[17], s26, p27, p28,
                                   a29, s30, a31, a32, a33, p34, a35, p36);
                break;
            }
            case 1: {
                jint count = any_int(in);
                jobjectArray names = any_names(in, f);
                jintArray bits = any_ints(in, f);
                ok = KB_NATIVE(n11)(e, f.self(), count, names, bits);
                break;
            }
            case 2: {
                jint a = any_int(in), b = any_int(in);
                ok = KB_NATIVE(n12)(e, f.self(), a, b, any_string(in, f));
                break;
            }
            default: {
                jint count = any_int(in);
                ok = KB_NATIVE(n15)(e, f.self(), count, any_ints(in, f));
                break;
            }
        }
        // After every call, whichever path it took, nothing may stay held and every release must
        // have used abort mode. The channel must have grown by one send exactly when the native
        // returned true.
        FUZZ_CHECK(f.held.empty());
        FUZZ_CHECK(f.releases_without_abort == 0);
        FUZZ_CHECK(f.element_refs == 0);
        FUZZ_CHECK(fakechannel::sent.size() == before + (ok ? 1 : 0));
        if (ok)
            FUZZ_CHECK(fakechannel::sent.back().bytes.size() <= 1416);
        // Clears any exception a native left pending, so the next call starts without one.
        f.exception_pending = false;
    }
    return 0;
}
