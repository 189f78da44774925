// Host log: one logcat-style line "P/tag(pid): text" per message, appended to
// the file named by ANDROID_LOG_FILE, or written to standard error when it is
// unset. The text is the one the caller passed, byte for byte, with a few
// bytes escaped so that every message stays on one line and its own line
// feeds, a final one included, remain visible:
//   backslash -> \\   line feed -> \n   carriage return -> \r   tab -> \t
//   any other byte below 0x20, and 0x7f -> \xNN (two lower-case hex digits)
// Every other byte is written as it is. The line always ends with one line
// feed of the log's own.
#include <android/log.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// As on the device: a message is formatted into 1024 bytes and taken up to
// its first zero byte.
constexpr size_t LOG_BUF_SIZE = 1024;
// The longest escaped text (four bytes for each byte) and the line's head.
constexpr size_t LINE_SIZE = 4 * (LOG_BUF_SIZE - 1) + 160;

char priority_letter(int prio) {
    constexpr char letters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

// Appends text to out, escaped as described above; the new length.
size_t append_escaped(char* out, size_t at, const char* text) {
    constexpr char hex[] = "0123456789abcdef";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char named = 0;
        switch (c) {
            case '\\':
                named = '\\';
                break;
            case '\n':
                named = 'n';
                break;
            case '\r':
                named = 'r';
                break;
            case '\t':
                named = 't';
                break;
            default:
                break;
        }
        if (named) {
            out[at++] = '\\';
            out[at++] = named;
        } else if (c < 0x20 || c == 0x7f) {
            out[at++] = '\\';
            out[at++] = 'x';
            out[at++] = hex[c >> 4];
            out[at++] = hex[c & 0xf];
        } else {
            out[at++] = static_cast<char>(c);
        }
    }
    return at;
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    int saved_errno = errno;
    char text[LOG_BUF_SIZE] = {};
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);

    // The whole record in one buffer, written by one call, so that records
    // of several processes or threads never interleave.
    char record[LINE_SIZE];
    int n = snprintf(record, LINE_SIZE - 4 * (LOG_BUF_SIZE - 1),
                     "%c/%.100s(%5d): ", priority_letter(prio), tag ? tag : "",
                     static_cast<int>(getpid()));
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    len = append_escaped(record, len, text);
    record[len++] = '\n';

    const char* path = getenv("ANDROID_LOG_FILE");
    int fd = 2;
    if (path && *path)
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ssize_t w = write(fd, record, len);
        (void)w;
        if (fd != 2)
            close(fd);
    }
    errno = saved_errno;
    return static_cast<int>(len);
}
