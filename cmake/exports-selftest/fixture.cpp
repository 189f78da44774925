// A library shaped like the deliverables: one exported function, one
// exported work area, internals that must stay hidden.
#include <cstring>

int helper_from_archive(int value);
extern "C" int stand_in_call(int value);

namespace {
int internal_step(int value) {
    return value * 3;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) unsigned char fixture_area[512];

__attribute__((visibility("default"))) int fixture_call(int value) {
    std::memset(fixture_area, value & 0xff, 65);
    return helper_from_archive(internal_step(value)) + stand_in_call(value);
}
}
