/* The "OVREL_COMM" kernel module: what its parts share. */
#ifndef OVREL_H
#define OVREL_H

#include <crypto/skcipher.h>
#include <linux/netlink.h>
#include <linux/types.h>

/* Generic netlink commands; each carries its body in one attribute of the same type. */
#define OVREL_CMD_PLAIN 11
#define OVREL_CMD_SECURE 12
#define OVREL_ATTR_MAX OVREL_CMD_SECURE

/* Largest bodies the family's policy lets through: the 516-byte plain body and
 * the 1444-byte secure body of the larger size profile (the 644-byte one fits). */
#define OVREL_PLAIN_BODY_MAX 516
#define OVREL_SECURE_BODY_MAX 1444
#define OVREL_SECURE_BODY_V1 644

#define OVREL_TYPE_HANDSHAKE 1
#define OVREL_TYPE_UID_MAP 4
#define OVREL_TYPE_ACTION 7
#define OVREL_TYPE_VERSION 9999
/* The protocol version the module answers the version request with. */
#define OVREL_PROTOCOL_VERSION 25

#define OVREL_MAGIC_FROM_CHANNEL 0xf00dbeefu
#define OVREL_MAGIC_TO_CHANNEL 0xbeeff00du
#define OVREL_EVENT_LEN 352
#define OVREL_EVENT_PAYLOAD 336
#define OVREL_SECURE_PLAIN_MAX 1440 /* decrypted bytes of the largest body */

#define OVREL_DH_LEN 65
#define OVREL_KEY_LEN 32

/* One socket that talks to the module. */
struct ovrel_client {
    bool used;
    u32 port;   /* netlink port id of the socket */
    pid_t tgid; /* process that last sent from it */
    bool keyed;
    struct crypto_sync_skcipher* tfm; /* AES-256-CBC under the agreed key */
    /* Agreed but not yet derived: the module's secret and the peer's public
     * value, until the first secure message needs the key (ovrel_client_key). */
    bool key_pending;
    u8 secret[OVREL_DH_LEN - 1];
    u8 peer[OVREL_DH_LEN];
};

/* Strings read from the sender while an action record is handled: at most this many bytes each. */
#define OVREL_STRING_MAX 256

struct ovrel_string {
    int state; /* 0 absent, 1 read, negative errno when the read failed */
    u16 len;
    u8 bytes[OVREL_STRING_MAX];
};

/* The headers in front of a message's attribute: nlmsghdr and genlmsghdr. */
#define OVREL_WIRE_HEADER_LEN 20

/* One message the module received, kept for the control files. */
struct ovrel_record {
    bool secure;
    u32 port;
    pid_t tgid;
    s32 type;
    u32 seq;
    u32 magic;
    u16 len;
    u8 payload[OVREL_SECURE_PLAIN_MAX];
    struct ovrel_string strings[2];
    /* The message's netlink and generic netlink headers as the kernel passed
     * them to the module (nlmsghdr, then cmd, version, reserved). */
    u8 header[OVREL_WIRE_HEADER_LEN];
};

/* Everything below runs under ovrel_lock. */
extern struct mutex ovrel_lock;

/* ovrel_dh.c: the key agreement. A kernel thread at the lowest priority
 * keeps the module's next key pair drawn, so that a handshake answers without
 * an exponentiation; the shared value waits for the first secure message. */
int ovrel_dh_init(void);
void ovrel_dh_exit(void);
/* Answers a peer's public value: the module's secret (64 bytes) and its public
 * value, the pair drawn ahead when one is ready; -EINVAL for a peer value
 * outside 2 .. p-2. */
int ovrel_dh_answer(const u8* peer, u8* secret, u8* own_public);
/* Whether the next key pair is drawn (shown in the clients file as next=). */
bool ovrel_dh_next_ready(void);
/* The AES key from the module's secret and the peer's public value. */
int ovrel_dh_key(const u8* secret, const u8* peer, u8* key);

/* ovrel_cipher.c: AES-256-CBC with an all-zero vector; len a multiple of 16. */
int ovrel_cipher_key(struct ovrel_client* c, const u8* key);
/* Forgets the client's key and a pending agreement. */
void ovrel_cipher_drop(struct ovrel_client* c);
int ovrel_cipher_run(struct ovrel_client* c, bool encrypt, u8* buf, unsigned int len);

/* ovrel_main.c: clients and sending. */
struct ovrel_client* ovrel_client_find(u32 port);
/* Derives the client's agreed key on first use: 0 when the client has keys. */
int ovrel_client_key(struct ovrel_client* c);
u32 ovrel_current_port(void);
int ovrel_send(struct ovrel_client* c, u32 nl_pid, u8 cmd, const void* body, size_t len);
int ovrel_send_event(struct ovrel_client* c, bool secure, s32 type, const u8* payload, size_t len,
                     u32 nl_pid, int cmd, u32 magic);
void ovrel_for_each_client(void (*fn)(const struct ovrel_client* c, void* arg), void* arg);

/* ovrel_control.c: records and the debugfs control files. */
/* A new record of the message being handled, its headers copied from
 * ovrel_wire_header (set by the handler for the message under ovrel_lock). */
struct ovrel_record* ovrel_record_new(void);
extern const struct nlmsghdr* ovrel_wire_header;
void ovrel_record_mapping(const u8* record, size_t len);
int ovrel_control_init(void);
void ovrel_control_exit(void);

#endif
