// Local stream socket helpers of the router and service-application links.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

// The address of the local socket at path; N counts the terminating zero,
// so a path too long for sun_path does not compile.
template <size_t N>
sockaddr_un local_socket_address(const char (&path)[N]) {
    static_assert(N <= sizeof(sockaddr_un::sun_path), "socket path too long");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, N);
    return address;
}

// Waits without a time limit until fd is readable: 1 when it is, 0 when
// select returned without it, -1 (errno set) when select failed.
int wait_readable(int fd);
