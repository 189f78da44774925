// The seam under the transport's socket calls: real generic netlink, or, when
// the environment names a kernel module stand-in's socket, a local datagram
// socket that carries the same netlink bytes to it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#define KMODULE_SOCKET_ENV "TRAMIX_KMODULE_SOCKET"

// Datagram framing between the seam and the stand-in: a 16-byte header,
// then (for DATA) the netlink message.
#define SEAM_MAGIC 0x4B4D4F44u
#define SEAM_OP_BIND 1u
#define SEAM_OP_DATA 2u
#define SEAM_OP_ERRNO 3u
#define SEAM_OP_CLOSE 4u

struct seam_header {
    uint32_t magic;
    uint32_t op;
    uint32_t arg0;
    uint32_t arg1;
};
static_assert(sizeof(seam_header) == 16);
static_assert(offsetof(seam_header, op) == 4);
static_assert(offsetof(seam_header, arg0) == 8);
static_assert(offsetof(seam_header, arg1) == 12);

// socket(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC), or the stand-in's socket.
int nl_socket(void);
// Binds for a port id chosen by the kernel (or the stand-in) and reports it.
int nl_bind(int fd, uint32_t* port_out);
int nl_getsockopt(int fd, int level, int name, void* value, unsigned int* len);
int nl_setsockopt(int fd, int level, int name, const void* value, unsigned int len);
// Sends to the kernel (netlink address {16, 0, 0, 0}).
ssize_t nl_send_kernel(int fd, const void* buf, size_t len);
ssize_t nl_recv(int fd, void* buf, size_t len);
int nl_close(int fd);
