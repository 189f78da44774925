// A library that needs the C++ runtime (operator new and delete) and has
// thread-local data (the loader's __tls_get_addr), beside the C library.
#include <cstring>

namespace {
thread_local int calls = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) int runtime_user_call(const char* text) {
    auto* copy = new char[strlen(text) + 1];
    strcpy(copy, text);
    int length = static_cast<int>(strlen(copy));
    delete[] copy;
    return length + ++calls;
}
