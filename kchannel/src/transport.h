// Generic netlink transport: one socket per process, the family lookup of
// "OVREL_COMM", one framed message at a time each way.
#pragma once

#include "profile.h"

#include <stddef.h>
#include <stdint.h>

#define COMM_FAMILY_NAME "OVREL_COMM"
#define COMM_NL_SEQ 60
#define COMM_ANS_LEN 2068
#define COMM_LOOKUP_REPLY_LEN 276
#define COMM_MSG_HDR_LEN 24
#define COMM_REQ_LEN (COMM_MSG_HDR_LEN + SECURE_BODY_LEN)
// Port ids above this belong to another socket: the reply is refused.
#define COMM_FOREIGN_PORT_MIN 0xFFFFF000u

#define NLMSG_TYPE_ERROR 2
#define GENL_ID_CTRL_TYPE 16
#define CTRL_CMD_GETFAMILY_CMD 3
#define CTRL_ATTR_FAMILY_ID_TYPE 1
#define CTRL_ATTR_FAMILY_NAME_TYPE 2

extern "C" {

struct comm_impl_context {
    int32_t socket;
    uint32_t family_id;  // 16-bit generic netlink family id
};

// nlmsghdr and genlmsghdr as they lie on the wire (host order).
struct comm_genl_header {
    uint32_t nlmsg_len;
    uint16_t nlmsg_type;
    uint16_t nlmsg_flags;
    uint32_t nlmsg_seq;
    uint32_t nlmsg_pid;
    uint8_t cmd;
    uint8_t version;
    uint16_t reserved;
};

// Channel message header: the two above and the one attribute's header.
struct comm_msg_header {
    comm_genl_header genl;
    uint16_t nla_len;
    uint16_t nla_type;
};

// Family lookup request for "OVREL_COMM".
struct comm_family_request {
    comm_genl_header genl;
    uint16_t nla_len;
    uint16_t nla_type;
    char name[11];
    uint8_t pad;
};

extern comm_impl_context comm_impl_ctx;
extern int32_t comm_pid;
extern uint8_t req[COMM_REQ_LEN];
extern uint8_t ans[COMM_ANS_LEN];
// Port id of the open socket, as the kernel assigned it on bind.
extern uint32_t comm_port;
// 1 from a successful comm_impl_init until comm_impl_deinit.
extern int32_t comm_impl_open;
// Readable when a close wants the channel: a family lookup waiting for its
// reply then gives up. -1 until the channel interface makes it.
extern int32_t comm_impl_wake_fd;

int comm_impl_init(void);
int comm_impl_send(int cmd, int len, const void* body);
int mysend(int cmd, int len, const void* body);
int comp_impl_recv(uint8_t** body_out, uint8_t* cmd_out);
int comm_impl_deinit(void);
// Waits at most timeout_ms for the open socket to become readable: 1 when it
// is, 2 when wake_fd (-1: none) became readable first, 0 when the time ran
// out, -1 when no socket is open or the wait failed.
int comm_impl_wait(int timeout_ms, int wake_fd);

// Builds the family lookup request for name into out; returns its length, or
// -1 when it does not fit cap.
int comm_impl_build_lookup(uint8_t* out, size_t cap, const char* name, uint32_t pid);
// Sends the lookup for name on sock and reads the reply: 0 with the family id,
// -1 on any failure (logged), also when no reply came within
// COMM_LOOKUP_WAIT_MS or comm_impl_wake_fd became readable first. port is the
// socket's own port id.
int comm_impl_lookup(int sock, uint32_t port, const char* name, uint16_t* family_id);
// Accept (0) or refuse (-1) an incoming nlmsg_pid for a socket with port id port.
int comm_impl_port_check(uint32_t msg_pid, uint32_t port);
}

static_assert(offsetof(comm_impl_context, socket) == 0);
static_assert(offsetof(comm_impl_context, family_id) == 4);
static_assert(sizeof(comm_impl_context) == 8);
static_assert(offsetof(comm_genl_header, nlmsg_len) == 0);
static_assert(offsetof(comm_genl_header, nlmsg_type) == 4);
static_assert(offsetof(comm_genl_header, nlmsg_flags) == 6);
static_assert(offsetof(comm_genl_header, nlmsg_seq) == 8);
static_assert(offsetof(comm_genl_header, nlmsg_pid) == 12);
static_assert(offsetof(comm_genl_header, cmd) == 16);
static_assert(offsetof(comm_genl_header, version) == 17);
static_assert(offsetof(comm_genl_header, reserved) == 18);
static_assert(sizeof(comm_genl_header) == 20);
static_assert(offsetof(comm_msg_header, nla_len) == 20);
static_assert(offsetof(comm_msg_header, nla_type) == 22);
static_assert(sizeof(comm_msg_header) == COMM_MSG_HDR_LEN);
static_assert(offsetof(comm_family_request, nla_len) == 20);
static_assert(offsetof(comm_family_request, nla_type) == 22);
static_assert(offsetof(comm_family_request, name) == 24);
static_assert(offsetof(comm_family_request, pad) == 35);
static_assert(sizeof(comm_family_request) == 36);
static_assert(COMM_REQ_LEN >= COMM_MSG_HDR_LEN + 516, "req holds a plain message");
