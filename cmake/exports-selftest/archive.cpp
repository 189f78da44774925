// A static library whose names are visible, as a platform stand-in's or a
// test helper's would be: the version script must keep them out of the
// library that links it.
__attribute__((visibility("default"))) int helper_from_archive(int value) {
    return value + 1;
}

extern "C" __attribute__((visibility("default"))) int stand_in_call(int value) {
    return value - 1;
}
