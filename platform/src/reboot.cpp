// Raw reboot stand-in: appends "cmd=0x%08x arg=<text>" to the file named by
// ANDROID_REBOOT_RECORD (standard error when unset). Nothing is restarted.
#include <platform/libc_extras.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" int __reboot(int magic, int magic2, int cmd, void* arg) {
    if (static_cast<unsigned>(magic) != 0xfee1deadU) {
        errno = EINVAL;
        return -1;
    }
    char line[512];
    int len = snprintf(line, sizeof(line), "magic2=0x%08x cmd=0x%08x arg=%s\n",
                       static_cast<unsigned>(magic2), static_cast<unsigned>(cmd),
                       arg ? static_cast<const char*>(arg) : "");
    if (len >= static_cast<int>(sizeof(line)))
        len = sizeof(line) - 1;
    const char* path = getenv("ANDROID_REBOOT_RECORD");
    int fd = 2;
    if (path && *path)
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    ssize_t w = write(fd, line, len);
    if (fd != 2)
        close(fd);
    return w == len ? 0 : -1;
}
