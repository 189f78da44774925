// Datagram framing between the netlink redirector (preloaded or linked into
// a test) and the kernel module stand-in: a 16-byte header, then (for DATA)
// the exact netlink bytes a generic netlink socket would carry.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Names the stand-in's socket; unset or empty: real generic netlink.
#define KMODULE_SOCKET_ENV "TRAMIX_KMODULE_SOCKET"

#define REDIRECT_MAGIC 0x4B4D4F44u
#define REDIRECT_OP_BIND 1u
#define REDIRECT_OP_DATA 2u
#define REDIRECT_OP_ERRNO 3u
#define REDIRECT_OP_CLOSE 4u

struct redirect_header {
    uint32_t magic;
    uint32_t op;
    uint32_t arg0;
    uint32_t arg1;
};
static_assert(sizeof(redirect_header) == 16);
static_assert(offsetof(redirect_header, magic) == 0);
static_assert(offsetof(redirect_header, op) == 4);
static_assert(offsetof(redirect_header, arg0) == 8);
static_assert(offsetof(redirect_header, arg1) == 12);

extern "C" {
// Treats fd (a local datagram socket) as a redirected netlink socket bound to
// port, as if socket() and bind() had made it: for harnesses that hand the
// channel one end of a socket pair. 0, or -1 when fd is out of range.
int kmodule_redirect_adopt(int fd, uint32_t port);
}
