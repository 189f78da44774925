// The kernel channel: everything the libraries see of the secure message
// channel to the kernel module. One instance per library, process-wide.
//
// The build target chooses the size profile: kchannel_1416 (libkbridge.2.5,
// libovreloem) or kchannel_616 (libkbridge.1). It defines SECURE_PAYLOAD_MAX
// for every target that links it.
//
// Threads: sends may come from any thread; one lock serialises them, and
// set-up (comm_init, comm_init_unsec), comm_deinit and the new set-up after
// a lost message hold it too, so a send never meets a socket or session
// being replaced. comm_receive takes no send lock and may run on its own
// thread beside senders, but receives must not overlap: one receiving
// thread, and since comm_init receives the handshake answer itself, set the
// channel up before that thread starts or from it. A set-up waiting for the
// handshake answer never keeps comm_deinit waiting: it gives up.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Outer message kinds, carried as the generic netlink command.
#define COMM_CMD_PLAIN 11
#define COMM_CMD_SECURE 12

// Inner type of both handshake messages.
#define COMM_TYPE_HANDSHAKE 1
// comm_receive result for a secure message whose magic does not check.
#define COMM_DECRYPT_ERROR 9

// Largest payload of a plain message to the kernel module.
#define PLAIN_PAYLOAD_MAX 512
// Payload of an inbound secure message (what comm_receive points at).
#define SECURE_RX_PAYLOAD_LEN 336
// Largest payload of an inbound plain message (2068-byte receive buffer,
// 24-byte header, 4-byte type).
#define PLAIN_RX_PAYLOAD_MAX 2040

// How long a set-up waits for the kernel module's handshake reply before it
// gives up. The module answers at once; 5 s leaves room for a loaded device.
#define COMM_HANDSHAKE_WAIT_MS 5000
// How long a set-up waits for the generic netlink controller's answer to the
// family lookup; a comm_deinit meanwhile makes it give up at once.
#define COMM_LOOKUP_WAIT_MS 5000

// Set up the channel with key agreement: 0 when ready with keys, -1 otherwise.
// Closes a transport that is still open, then waits for the family lookup's
// reply at most COMM_LOOKUP_WAIT_MS and for the kernel module's handshake
// reply at most COMM_HANDSHAKE_WAIT_MS; a comm_deinit meanwhile makes it give
// up at once (-1).
int comm_init(void);
// Set up the channel for plain messages only (no session): 0 when usable.
// Its family lookup is bounded as comm_init's is.
int comm_init_unsec(void);
// 1 when the channel is set up and no receive has failed since, else 0.
int comm_isready(void);
// Plain message: type, then len (at most PLAIN_PAYLOAD_MAX) bytes of data.
// data may be null. 0 when sent, -1 when too large or not sent.
int comm_send_plain(int32_t type, const void* data, unsigned int len);
// Encrypted message: type, then len (at most SECURE_PAYLOAD_MAX) bytes.
// 0 when sent, -1 when too large, without keys, or not sent.
int comm_send_secure(int32_t type, const void* data, unsigned int len);
// Blocks for one message. Returns its inner type with *out at its payload
// (valid until the next receive); COMM_DECRYPT_ERROR with *out null for a
// secure message that fails its check; 0 after a lost message (ENOBUFS) and a
// successful new set-up, *out untouched; -1 on failure, *out untouched. A
// message too short for its kind (a plain one without its type, a secure one
// under 352 body bytes) is a failure like any other malformed message.
int comm_receive(void** out);
// Length of the payload that the last comm_receive pointed *out at: up to
// PLAIN_RX_PAYLOAD_MAX for a plain message, SECURE_RX_PAYLOAD_LEN for a
// secure one, 0 when it gave none. Read on the receiving thread.
int comm_payload_len(void);
// Close the transport; readiness and session are kept. Returns 0.
int comm_deinit(void);

#ifdef __cplusplus
}
#endif
