// Raw reboot stand-in: nothing is restarted. Each request is appended as a
// line "magic=0x%08x magic2=0x%08x cmd=0x%08x arg=<text>" to the file named
// by ANDROID_REBOOT_RECORD (standard error when unset). While the file named
// by ANDROID_REBOOT_REFUSE exists, requests are refused: the line ends with
// " refused=<errno>" and the call fails with that error number, read from the
// file (EPERM when it holds none), so a test can watch a restart loop retry.
#include <platform/libc_extras.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The error number to refuse with, or 0 when requests are granted.
int refusal_errno() {
    const char* path = getenv("ANDROID_REBOOT_REFUSE");
    if (!path || !*path)
        return 0;
    FILE* f = fopen(path, "re");
    if (!f)
        return 0;
    char text[16] = {};
    size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = '\0';
    long error = strtol(text, nullptr, 10);
    return error > 0 && error < 4096 ? static_cast<int>(error) : EPERM;
}

}  // namespace

extern "C" int __reboot(int magic, int magic2, int cmd, void* arg) {
    if (static_cast<unsigned>(magic) != 0xfee1deadU) {
        errno = EINVAL;
        return -1;
    }
    int refused = refusal_errno();
    char line[512];
    int len = snprintf(line, sizeof(line), "magic=0x%08x magic2=0x%08x cmd=0x%08x arg=%.400s",
                       static_cast<unsigned>(magic), static_cast<unsigned>(magic2),
                       static_cast<unsigned>(cmd), arg ? static_cast<const char*>(arg) : "");
    if (refused)
        len += snprintf(line + len, sizeof(line) - len, " refused=%d", refused);
    len += snprintf(line + len, sizeof(line) - len, "\n");

    const char* path = getenv("ANDROID_REBOOT_RECORD");
    int fd = 2;
    if (path && *path)
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // One write per request, so a reader never sees half a line.
    ssize_t w = write(fd, line, len);
    if (fd != 2)
        close(fd);
    if (refused) {
        errno = refused;
        return -1;
    }
    return w == len ? 0 : -1;
}
