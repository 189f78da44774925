// Send pacer, preloaded into a program under test: after each send on a local
// stream socket it waits (at most two seconds) until the peer has read what
// was sent. Each send then reaches the peer as one receive of its own, which
// lets a test see the program's sends apart on a stream socket.
#include <dlfcn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>

namespace {

using SendFunction = ssize_t (*)(int, const void*, size_t, int);

bool is_local_stream(int fd) {
    int domain = 0;
    int type = 0;
    socklen_t n = sizeof(domain);
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &n) != 0 || domain != AF_UNIX)
        return false;
    n = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &n) == 0 && type == SOCK_STREAM;
}

void wait_until_read(int fd) {
    timespec pause = {0, 200L * 1000};
    for (int i = 0; i < 10000; ++i) {
        int unread = 0;
        if (ioctl(fd, SIOCOUTQ, &unread) != 0 || unread == 0)
            return;
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t send(int fd, const void* data,
                                                               size_t count, int flags) {
    static SendFunction real_send = reinterpret_cast<SendFunction>(dlsym(RTLD_NEXT, "send"));
    if (!real_send) {
        errno = ENOSYS;
        return -1;
    }
    ssize_t sent = real_send(fd, data, count, flags);
    if (sent > 0) {
        int saved = errno;
        if (is_local_stream(fd))
            wait_until_read(fd);
        errno = saved;
    }
    return sent;
}
