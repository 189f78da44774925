// capset(2) as the device's C library exports it; the host's has no wrapper.
#include <platform/libc_extras.h>

#include <sys/syscall.h>
#include <unistd.h>

extern "C" int capset(cap_user_header_t header, const cap_user_data_t data) {
    return static_cast<int>(syscall(SYS_capset, header, data));
}
