// n9 over the JNI double and the channel double: any message type, any
// payload of any length (an exact-size heap block, so a read past it is
// caught), with or without a payload pointer. The double refuses any text
// that is not modified UTF-8, as a JVM under -Xcheck:jni does; at most one
// factory method runs, and only the heartbeat is ever sent.
#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "fake_channel.h"
#include "fake_jni.h"
#include "fuzz_input.h"

#include <string>

namespace {

// The types the decoder knows, and any other.
int pick_type(FuzzInput& in) {
    static const int known[] = {-105, -1, 0, 1, 2, 4, 6, 7, 8, 9, 10, 9999};
    uint8_t k = in.u8();
    if (k < 200)
        return known[k % (sizeof(known) / sizeof(known[0]))];
    return static_cast<int32_t>(in.u32());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    fakechannel::reset();
    fakejni::Env f;
    adapter_bindings = AdapterBindings{};
    for (int i = 1; i <= 19; ++i) f.statics["i" + std::to_string(i)] = 1000 + i;
    KB_NATIVE(n1)(f.env(), f.cls());
    f.calls.clear();

    fakechannel::Received r;
    r.type = pick_type(in);
    r.with_payload = (in.u8() & 0x0F) != 0;
    r.payload = in.bytes(2040);
    fakechannel::inbox.push_back(r);
    KB_NATIVE(n9)(f.env(), f.self());
    FUZZ_CHECK(f.calls.size() <= 1);
    FUZZ_CHECK(f.held.empty());
    for (const auto& s : fakechannel::sent) FUZZ_CHECK(s.type == 8);  // the heartbeat
    FUZZ_CHECK(fakechannel::sent.size() <= 1);
    return 0;
}
