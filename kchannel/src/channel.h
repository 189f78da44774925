// Channel interface state, for the library's own tests.
#pragma once

#include <kchannel/comm.h>

#include "profile.h"

#include <stdint.h>

#define COMM_READY_MAGIC 0x00447337
#define PLAIN_BODY_LEN 516
#define COMM_ENOBUFS_RESULT (-105)
// How deep set-ups may nest when every handshake reply is lost to ENOBUFS.
#define COMM_REINIT_DEPTH_MAX 3

extern "C" {
extern int32_t comm_ready;
extern uint32_t comm_seq;
extern uint8_t comm_error;
extern uint8_t comm_rx_buf[SECURE_RX_LEN];
}

static_assert(PLAIN_BODY_LEN == 4 + PLAIN_PAYLOAD_MAX);
static_assert(SECURE_RX_LEN == 16 + SECURE_RX_PAYLOAD_LEN);
