// The binder caller's UID through pointers resolved by symbol name: the
// library is not linked, so the OEM hook runs on platforms whose binder
// library exports either form of getCallingUid().
#include "binder_caller.h"

#include <dlfcn.h>

#include "oem_log.h"
#include "uid_mapping.h"

namespace {

constexpr char BINDER_LIBRARY[] = "libbinder.so";
constexpr char SELF_NAME[] = "_ZN7android14IPCThreadState4selfEv";
constexpr char CALLING_UID_CONST_NAME[] = "_ZNK7android14IPCThreadState13getCallingUidEv";
constexpr char CALLING_UID_NAME[] = "_ZN7android14IPCThreadState13getCallingUidEv";

// IPCThreadState::self() and getCallingUid(): a non-virtual member function
// takes its object as the first argument.
using IpcSelf = void* (*)();
using IpcGetCallingUid = uint32_t (*)(void* state);

// Set together, once, by a successful binder_caller_resolve; the library
// handle stays open for the life of the process.
IpcSelf ipc_self = nullptr;
IpcGetCallingUid ipc_get_calling_uid = nullptr;

const char* dl_error_text() {
    const char* text = dlerror();
    return text ? text : "";
}

}  // namespace

int binder_caller_resolve() {
    // The device's loader binds every symbol at load with flags 0; glibc
    // asks for a binding mode, and RTLD_NOW is that same behaviour.
    void* handle = dlopen(BINDER_LIBRARY, RTLD_NOW);
    if (!handle) {
        OEM_LOGE("Failed to load binder library: %s", dl_error_text());
        return -1;
    }
    void* self = dlsym(handle, SELF_NAME);
    if (!self) {
        OEM_LOGE("Failed to find IPCThreadState::self() : %s", dl_error_text());
        dlclose(handle);
        return -1;
    }
    void* uid = dlsym(handle, CALLING_UID_CONST_NAME);
    if (!uid)
        uid = dlsym(handle, CALLING_UID_NAME);
    if (!uid) {
        OEM_LOGE("Failed to find IPCThreadState::getCallingUid() : %s", dl_error_text());
        dlclose(handle);
        return -1;
    }
    ipc_self = reinterpret_cast<IpcSelf>(self);
    ipc_get_calling_uid = reinterpret_cast<IpcGetCallingUid>(uid);
    return 0;
}

void register_with_calling_uid(const char* url, int32_t origin) {
    void* state = ipc_self();
    auto uid = static_cast<int32_t>(ipc_get_calling_uid(state));
    send_uid_mapping(url, uid, origin);
}
