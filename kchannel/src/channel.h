// Channel interface state, for the library's own tests.
#pragma once

#include <kchannel/comm.h>

#include "profile.h"

#include <stddef.h>
#include <stdint.h>

#define COMM_READY_MAGIC 0x00447337
#define PLAIN_BODY_LEN 516
#define COMM_ENOBUFS_RESULT (-105)
// How deep set-ups may nest when every handshake reply is lost to ENOBUFS.
#define COMM_REINIT_DEPTH_MAX 3

extern "C" {

// Plain body, both directions: inner type, then the payload (516 bytes out).
struct comm_plain_body {
    int32_t type;
    uint8_t payload[PLAIN_PAYLOAD_MAX];
};

// Outbound secure plaintext, encrypted whole.
struct comm_secure_plain {
    uint32_t seq;
    uint32_t magic;  // SECURE_MAGIC_OUT
    int32_t type;
    uint8_t payload[SECURE_PAYLOAD_MAX];
};

// Inbound secure message as decrypted into comm_rx_buf.
struct comm_secure_rx {
    uint32_t unused0;
    uint32_t magic;  // SECURE_MAGIC_IN
    int32_t type;
    uint32_t unused1;
    uint8_t payload[SECURE_RX_PAYLOAD_LEN];
};

// Handshake payload to the kernel module: the own public value, then bytes
// that carry nothing.
struct comm_handshake_payload {
    uint8_t pub[65];
    uint8_t unused[PLAIN_PAYLOAD_MAX - 65];
};

extern int32_t comm_ready;
extern uint32_t comm_seq;
extern uint8_t comm_error;
extern uint8_t comm_rx_buf[SECURE_RX_LEN];
// Payload length of the last message comm_receive pointed at (comm_payload_len).
extern int32_t comm_rx_payload_len;
}

static_assert(PLAIN_BODY_LEN == 4 + PLAIN_PAYLOAD_MAX);
static_assert(offsetof(comm_plain_body, payload) == 4);
static_assert(sizeof(comm_plain_body) == PLAIN_BODY_LEN);
static_assert(offsetof(comm_secure_plain, magic) == 4);
static_assert(offsetof(comm_secure_plain, type) == 8);
static_assert(offsetof(comm_secure_plain, payload) == 12);
static_assert(sizeof(comm_secure_plain) == SECURE_PLAIN_LEN);
static_assert(offsetof(comm_secure_rx, magic) == 4);
static_assert(offsetof(comm_secure_rx, type) == 8);
static_assert(offsetof(comm_secure_rx, payload) == 16);
static_assert(sizeof(comm_secure_rx) == SECURE_RX_LEN);
static_assert(sizeof(comm_handshake_payload) == PLAIN_PAYLOAD_MAX);
static_assert(offsetof(comm_handshake_payload, unused) == 65);
static_assert(SECURE_RX_LEN == 16 + SECURE_RX_PAYLOAD_LEN);
