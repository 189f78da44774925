/*
 * Blocks on select until one descriptor is readable; the router loop calls it before each recv.
 */
#include "local_socket.h"

#include <sys/select.h>

int wait_readable(int fd) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    int ready = select(fd + 1, &readable, nullptr, nullptr, nullptr);
    if (ready < 0)
        return -1;
    return FD_ISSET(fd, &readable) ? 1 : 0;
}
