// Message sizes of the channel's size profile. SECURE_PAYLOAD_MAX comes from
// the build target (kchannel_1416 or kchannel_616).
#pragma once

#ifndef SECURE_PAYLOAD_MAX
#error "SECURE_PAYLOAD_MAX must come from the kchannel build target"
#endif

static_assert(SECURE_PAYLOAD_MAX == 1416 || SECURE_PAYLOAD_MAX == 616, "known size profile");

// Outbound secure plaintext: sequence, magic, type, payload area.
#define SECURE_PLAIN_LEN (12 + SECURE_PAYLOAD_MAX)
// Ciphertext (plaintext rounded up to whole blocks) and 4 zero bytes.
#define SECURE_CIPHER_LEN ((SECURE_PLAIN_LEN + 15) / 16 * 16)
#define SECURE_BODY_LEN (SECURE_CIPHER_LEN + 4)
// Inbound secure bytes decrypted: 22 blocks.
#define SECURE_RX_LEN 352

#define SECURE_MAGIC_OUT 0xf00dbeefu
#define SECURE_MAGIC_IN 0xbeeff00du

static_assert(SECURE_PLAIN_LEN == (SECURE_PAYLOAD_MAX == 1416 ? 1428 : 628));
static_assert(SECURE_BODY_LEN == (SECURE_PAYLOAD_MAX == 1416 ? 1444 : 644));
static_assert(SECURE_BODY_LEN % 4 == 0, "secure bodies need no netlink padding");
static_assert(SECURE_RX_LEN % 16 == 0 && SECURE_RX_LEN == 16 + 336);
