// Host stand-in of IPCThreadState: no thread here serves a real binder call,
// so the calling UID comes from the file named by ANDROID_BINDER_CALLING_UID
// (one decimal number, read afresh on every call); without that file it is
// the own process's UID, as on a thread that serves no call.
//
// Test builds leave names out (libbinder.so variants in folders of their
// own): BINDER_WITHOUT_CONST_UID keeps only the non-const getCallingUid,
// BINDER_WITHOUT_UID has neither form, BINDER_WITHOUT_SELF lacks self().
#include <binder/IPCThreadState.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace android {

namespace {

[[maybe_unused]] uid_t calling_uid() {
    const char* path = getenv("ANDROID_BINDER_CALLING_UID");
    if (!path || !*path)
        return getuid();
    FILE* f = fopen(path, "re");
    if (!f)
        return getuid();
    char text[32] = {};
    const bool read = fgets(text, sizeof(text), f) != nullptr;
    fclose(f);
    if (!read)
        return getuid();
    return static_cast<uid_t>(strtoul(text, nullptr, 10));
}

}  // namespace

#ifndef BINDER_WITHOUT_SELF
IPCThreadState* IPCThreadState::self() {
    thread_local IPCThreadState state;
    return &state;
}
#endif

#if !defined(BINDER_WITHOUT_UID) && !defined(BINDER_WITHOUT_CONST_UID)
uid_t IPCThreadState::getCallingUid() const {
    return calling_uid();
}
#endif

#ifndef BINDER_WITHOUT_UID
uid_t IPCThreadState::getCallingUid() {
    return calling_uid();
}
#endif

}  // namespace android
