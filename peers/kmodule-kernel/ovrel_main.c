/* The "OVREL_COMM" generic netlink family: plain and encrypted channel
 * messages in, handshake answers and events out. */
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/netlink.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <net/genetlink.h>

#include "ovrel.h"

DEFINE_MUTEX(ovrel_lock);

#define OVREL_CLIENTS 16
static struct ovrel_client ovrel_clients[OVREL_CLIENTS];
static u32 ovrel_current; /* port of the socket that sent last; events go there */
static u32 ovrel_event_count;

static const struct nla_policy ovrel_policy[OVREL_ATTR_MAX + 1] = {
    [OVREL_CMD_PLAIN] = {.type = NLA_BINARY, .len = OVREL_PLAIN_BODY_MAX},
    [OVREL_CMD_SECURE] = {.type = NLA_BINARY, .len = OVREL_SECURE_BODY_MAX},
};

static int ovrel_doit(struct sk_buff* skb, struct genl_info* info);

static const struct genl_small_ops ovrel_ops[] = {
    {.cmd = OVREL_CMD_PLAIN, .validate = GENL_DONT_VALIDATE_STRICT, .doit = ovrel_doit},
    {.cmd = OVREL_CMD_SECURE, .validate = GENL_DONT_VALIDATE_STRICT, .doit = ovrel_doit},
};

static struct genl_family ovrel_family = {
    .name = "OVREL_COMM",
    .version = 1,
    .maxattr = OVREL_ATTR_MAX,
    .policy = ovrel_policy,
    .module = THIS_MODULE,
    .small_ops = ovrel_ops,
    .n_small_ops = ARRAY_SIZE(ovrel_ops),
    /* Both commands lie below it, so the header's reserved fields are not checked. */
    .resv_start_op = OVREL_CMD_SECURE + 1,
};

struct ovrel_client* ovrel_client_find(u32 port) {
    int i;

    for (i = 0; i < OVREL_CLIENTS; i++)
        if (ovrel_clients[i].used && ovrel_clients[i].port == port)
            return &ovrel_clients[i];
    return NULL;
}

u32 ovrel_current_port(void) {
    return ovrel_current;
}

void ovrel_for_each_client(void (*fn)(const struct ovrel_client* c, void* arg), void* arg) {
    int i;

    for (i = 0; i < OVREL_CLIENTS; i++)
        if (ovrel_clients[i].used)
            fn(&ovrel_clients[i], arg);
}

/* The client of a port, taking a free slot (or the oldest) for a new one. */
static struct ovrel_client* ovrel_client_get(u32 port, pid_t tgid) {
    struct ovrel_client* c = ovrel_client_find(port);
    int i;

    if (!c) {
        for (i = 0; i < OVREL_CLIENTS && !c; i++)
            if (!ovrel_clients[i].used)
                c = &ovrel_clients[i];
        if (!c) { /* full: the first slot is reused */
            c = &ovrel_clients[0];
            ovrel_cipher_drop(c);
        }
        memset(c, 0, sizeof(*c));
        c->used = true;
        c->port = port;
    }
    c->tgid = tgid;
    ovrel_current = port;
    return c;
}

static void ovrel_client_release(struct ovrel_client* c) {
    ovrel_cipher_drop(c);
    memset(c, 0, sizeof(*c));
}

/* A socket that goes away takes its keys with it, so a later socket given the
 * same port id never inherits them. */
static int ovrel_netlink_event(struct notifier_block* nb, unsigned long event, void* ptr) {
    struct netlink_notify* n = ptr;
    struct ovrel_client* c;

    if (event != NETLINK_URELEASE || n->protocol != NETLINK_GENERIC)
        return NOTIFY_DONE;
    mutex_lock(&ovrel_lock);
    c = ovrel_client_find(n->portid);
    if (c)
        ovrel_client_release(c);
    mutex_unlock(&ovrel_lock);
    return NOTIFY_DONE;
}

static struct notifier_block ovrel_notifier = {.notifier_call = ovrel_netlink_event};

/* One channel message to a client's socket: nlmsg_pid as given, the body in
 * one attribute whose type is the command. Never blocks: a full socket loses
 * the message and its owner sees ENOBUFS. */
int ovrel_send(struct ovrel_client* c, u32 nl_pid, u8 cmd, const void* body, size_t len) {
    struct sk_buff* skb = genlmsg_new(nla_total_size(len), GFP_KERNEL);
    void* hdr;

    if (!skb)
        return -ENOMEM;
    hdr = genlmsg_put(skb, nl_pid, 0, &ovrel_family, 0, cmd);
    if (!hdr || nla_put(skb, cmd, len, body)) {
        nlmsg_free(skb);
        return -EMSGSIZE;
    }
    genlmsg_end(skb, hdr);
    return genlmsg_unicast(&init_net, skb, c->port);
}

/* An event: plain (type and payload) or secure (352 bytes encrypted: a
 * counter, the magic, the type, a zero word and the 336-byte payload). cmd
 * below 0 means the message's own command. */
int ovrel_send_event(struct ovrel_client* c, bool secure, s32 type, const u8* payload, size_t len,
                     u32 nl_pid, int cmd, u32 magic) {
    size_t body_len = secure ? OVREL_EVENT_LEN : 4 + len;
    u8 wire_cmd = secure ? OVREL_CMD_SECURE : OVREL_CMD_PLAIN;
    u8* body;
    int err = 0;

    if (secure && len > OVREL_EVENT_PAYLOAD)
        return -EMSGSIZE;
    if (secure && ovrel_client_key(c))
        return -ENOKEY;
    body = kzalloc(body_len, GFP_KERNEL);
    if (!body)
        return -ENOMEM;
    if (secure) {
        u32 head[3] = {++ovrel_event_count, magic, (u32)type};

        memcpy(body, head, sizeof(head));
        memcpy(body + 16, payload, len);
        err = ovrel_cipher_run(c, true, body, OVREL_EVENT_LEN);
    } else {
        memcpy(body, &type, 4);
        memcpy(body + 4, payload, len);
    }
    if (!err)
        err = ovrel_send(c, nl_pid, cmd >= 0 ? (u8)cmd : wire_cmd, body, body_len);
    kfree(body);
    return err;
}

/* The two strings of an action record are read from the sending process
 * while its send call runs: offsets of the address and length fields by size
 * profile. */
static void ovrel_read_strings(struct ovrel_record* r, bool v1) {
    static const struct {
        u8 len_off[2];
        u8 addr_off[2];
    } layout[2] = {{{39, 41}, {43, 47}}, {{36, 38}, {40, 44}}};
    static const u8 bits[2] = {0x10, 0x40};
    u16 presence;
    int i;

    memcpy(&presence, r->payload + 10, 2);
    for (i = 0; i < 2; i++) {
        struct ovrel_string* s = &r->strings[i];
        u32 addr;
        size_t n;

        if (!(presence & bits[i]))
            continue;
        memcpy(&s->len, r->payload + layout[v1].len_off[i], 2);
        memcpy(&addr, r->payload + layout[v1].addr_off[i], 4);
        n = min_t(size_t, s->len, OVREL_STRING_MAX);
        s->state = copy_from_user(s->bytes, (const void __user*)(uintptr_t)addr, n) ? -EFAULT : 1;
    }
}

/* Answers with the module's public value; the key is derived when the first
 * secure message needs it (ovrel_client_key). */
static int ovrel_handshake(struct ovrel_client* c, const u8* peer, size_t len) {
    u8 answer[4 + OVREL_DH_LEN];
    s32 type = OVREL_TYPE_HANDSHAKE;
    int err;

    if (len < OVREL_DH_LEN)
        return -EINVAL;
    ovrel_cipher_drop(c);
    err = ovrel_dh_answer(peer, c->secret, answer + 4);
    if (err)
        return err;
    memcpy(c->peer, peer, OVREL_DH_LEN);
    c->key_pending = true;
    memcpy(answer, &type, 4);
    return ovrel_send(c, c->tgid, OVREL_CMD_PLAIN, answer, sizeof(answer));
}

int ovrel_client_key(struct ovrel_client* c) {
    u8 key[OVREL_KEY_LEN];
    int err;

    if (!c->key_pending)
        return c->keyed ? 0 : -ENOKEY;
    err = ovrel_dh_key(c->secret, c->peer, key);
    ovrel_cipher_drop(c); /* the pending agreement is used up either way */
    if (!err)
        err = ovrel_cipher_key(c, key);
    memzero_explicit(key, sizeof(key));
    return err;
}

static int ovrel_plain(struct ovrel_client* c, const u8* body, size_t len) {
    struct ovrel_record* r;
    s32 type, version = OVREL_PROTOCOL_VERSION;

    if (len < 4 || len - 4 > sizeof(r->payload))
        return -EINVAL;
    memcpy(&type, body, 4);
    r = ovrel_record_new();
    r->port = c->port;
    r->tgid = c->tgid;
    r->type = type;
    r->len = len - 4;
    memcpy(r->payload, body + 4, len - 4);
    switch (type) {
        case OVREL_TYPE_HANDSHAKE:
            return ovrel_handshake(c, body + 4, len - 4);
        case OVREL_TYPE_UID_MAP:
            ovrel_record_mapping(body + 4, len - 4);
            return 0;
        case OVREL_TYPE_VERSION:
            return ovrel_send_event(c, false, OVREL_TYPE_VERSION, (const u8*)&version, 4, c->tgid,
                                    -1, 0);
        default:
            return 0;
    }
}

static int ovrel_secure(struct ovrel_client* c, const u8* body, size_t len) {
    struct ovrel_record* r = ovrel_record_new();
    unsigned int clen = min_t(size_t, len, OVREL_SECURE_PLAIN_MAX) / 16 * 16;
    u8* plain;
    u32 head[3];
    int err;

    r->secure = true;
    r->port = c->port;
    r->tgid = c->tgid;
    if (clen < 16 || ovrel_client_key(c))
        return 0; /* recorded as type 0: nothing to decrypt with */
    plain = kmalloc(clen, GFP_KERNEL);
    if (!plain)
        return -ENOMEM;
    memcpy(plain, body, clen);
    err = ovrel_cipher_run(c, false, plain, clen);
    if (!err) {
        memcpy(head, plain, sizeof(head));
        r->seq = head[0];
        r->magic = head[1];
        r->type = (s32)head[2];
        r->len = clen - 12;
        memcpy(r->payload, plain + 12, clen - 12);
        if (r->type == OVREL_TYPE_ACTION && r->magic == OVREL_MAGIC_FROM_CHANNEL)
            ovrel_read_strings(r, len == OVREL_SECURE_BODY_V1);
    }
    kfree_sensitive(plain);
    return err;
}

static int ovrel_doit(struct sk_buff* skb, struct genl_info* info) {
    u8 cmd = info->genlhdr->cmd;
    struct nlattr* a = info->attrs[cmd];
    struct ovrel_client* c;
    int err;

    if (!a)
        return -EINVAL;
    mutex_lock(&ovrel_lock);
    c = ovrel_client_get(info->snd_portid, task_tgid_vnr(current));
    ovrel_wire_header = info->nlhdr;
    if (cmd == OVREL_CMD_PLAIN)
        err = ovrel_plain(c, nla_data(a), nla_len(a));
    else
        err = ovrel_secure(c, nla_data(a), nla_len(a));
    ovrel_wire_header = NULL;
    mutex_unlock(&ovrel_lock);
    return err;
}

static int __init ovrel_init(void) {
    int err = ovrel_dh_init();

    if (err)
        return err;
    err = netlink_register_notifier(&ovrel_notifier);
    if (err)
        goto fail_dh;
    err = genl_register_family(&ovrel_family);
    if (err)
        goto fail_notifier;
    err = ovrel_control_init();
    if (err)
        goto fail_family;
    return 0;
fail_family:
    genl_unregister_family(&ovrel_family);
fail_notifier:
    netlink_unregister_notifier(&ovrel_notifier);
fail_dh:
    ovrel_dh_exit();
    return err;
}

static void __exit ovrel_exit(void) {
    int i;

    ovrel_control_exit();
    genl_unregister_family(&ovrel_family);
    netlink_unregister_notifier(&ovrel_notifier);
    for (i = 0; i < OVREL_CLIENTS; i++) ovrel_client_release(&ovrel_clients[i]);
    ovrel_dh_exit();
}

module_init(ovrel_init);
module_exit(ovrel_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("OVREL_COMM generic netlink peer of the kernel channel");
