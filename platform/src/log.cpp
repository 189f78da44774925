// Host log: logcat-style lines "P/tag(pid): text" appended to the file named
// by ANDROID_LOG_FILE, or written to standard error when it is unset.
#include <android/log.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

char priority_letter(int prio) {
    constexpr char letters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    int saved_errno = errno;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    if (n < 0)
        n = 0;
    if (n >= static_cast<int>(sizeof(text)))
        n = sizeof(text) - 1;
    if (n > 0 && text[n - 1] == '\n')
        text[--n] = 0;  // logcat keeps one line per message

    char line[1200];
    int len = snprintf(line, sizeof(line), "%c/%s(%5d): %s\n", priority_letter(prio),
                       tag ? tag : "", static_cast<int>(getpid()), text);
    if (len >= static_cast<int>(sizeof(line)))
        len = sizeof(line) - 1;

    const char* path = getenv("ANDROID_LOG_FILE");
    int fd = 2;
    if (path && *path)
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ssize_t w = write(fd, line, len);
        (void)w;
        if (fd != 2)
            close(fd);
    }
    errno = saved_errno;
    return len;
}
