/* What a test sees and asks for inside the guest, under
 * /sys/kernel/debug/ovrel_comm/:
 *   records  one REC line per message received (the last OVREL_RECORDS),
 *            ending in the message's headers as the kernel passed them
 *   maps     one MAP line per mapping record received
 *   clients  one PORT line per socket that talked to the module, then the
 *            current socket, the last flood's count and whether the next
 *            key pair is drawn (next=1)
 *   control  write one command: RESET, EVENT plain|secure TYPE HEX
 *            [pid=N] [cmd=N] [magic=N] [port=N], or FLOOD N (plain events
 *            to the current socket until the kernel drops one; the count
 *            sent shows in clients as "flood=")
 */
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "ovrel.h"

/* The ring sizes: records and maps live in fixed arrays indexed by count modulo these, so new
   entries overwrite the oldest. */
#define OVREL_RECORDS 48
#define OVREL_MAPS 16
#define OVREL_URL_LEN 256

static struct ovrel_record ovrel_records[OVREL_RECORDS];
static unsigned int ovrel_record_count; /* total received; the last OVREL_RECORDS are kept */

struct ovrel_map {
    s32 uid;
    s32 origin;
    char url[OVREL_URL_LEN];
};
/* ovrel_map_count counts every mapping accepted; the last OVREL_MAPS of them are kept. */
static struct ovrel_map ovrel_maps[OVREL_MAPS];
static unsigned int ovrel_map_count;
/* -1 at load and after RESET; otherwise the number of events the last FLOOD sent before a refusal. */
static int ovrel_flood_sent = -1;
static struct dentry* ovrel_dir;

const struct nlmsghdr* ovrel_wire_header;

struct ovrel_record* ovrel_record_new(void) {
    /* The counter keeps growing and its remainder picks the slot: the 49th record (count 48)
       reuses slot 0. The slot is cleared first so nothing of its old record shows. */
    struct ovrel_record* r = &ovrel_records[ovrel_record_count++ % OVREL_RECORDS];

    memset(r, 0, sizeof(*r));
    /* With no header set, the header bytes stay zero. */
    if (ovrel_wire_header)
        memcpy(r->header, ovrel_wire_header, OVREL_WIRE_HEADER_LEN);
    return r;
}

/* uid at 0, the 256-byte url at 4 (cut at its zero or its end), origin at 260. */
void ovrel_record_mapping(const u8* record, size_t len) {
    /* The slot is chosen before the length check, but the count moves only after it, so a short
       record changes nothing. */
    struct ovrel_map* m = &ovrel_maps[ovrel_map_count % OVREL_MAPS];

    if (len < 264)
        return;
    ovrel_map_count++;
    memcpy(&m->uid, record, 4);
    /* All 256 bytes are copied without adding a zero; maps_show bounds the url with strnlen. */
    memcpy(m->url, record + 4, OVREL_URL_LEN);
    memcpy(&m->origin, record + 260, 4);
}

static void ovrel_hex(struct seq_file* s, const u8* p, size_t n) {
    size_t i;

    /* An empty field prints as a single dash, so every field on a line stays present. */
    if (!n)
        seq_putc(s, '-');
    for (i = 0; i < n; i++) seq_printf(s, "%02x", p[i]);
}

static int ovrel_records_show(struct seq_file* s, void* unused) {
    unsigned int first, i, j;

    mutex_lock(&ovrel_lock);
    first = ovrel_record_count > OVREL_RECORDS ? ovrel_record_count - OVREL_RECORDS : 0;
    for (i = first; i < ovrel_record_count; i++) {
        const struct ovrel_record* r = &ovrel_records[i % OVREL_RECORDS];

        seq_printf(s, "REC %u %s port=%u pid=%d type=%d seq=%u magic=0x%x len=%u ", i,
                   r->secure ? "secure" : "plain", r->port, r->tgid, r->type, r->seq, r->magic,
                   r->len);
        ovrel_hex(s, r->payload, r->len);
        for (j = 0; j < 2; j++) {
            const struct ovrel_string* str = &r->strings[j];

            seq_printf(s, " s%u=", j);
            /* A failed read shows as ! with its negative errno, an absent string as a dash, and a
               read string as hex of at most OVREL_STRING_MAX bytes. */
            if (str->state < 0)
                seq_printf(s, "!%d", str->state);
            else
                ovrel_hex(s, str->bytes,
                          str->state ? min_t(size_t, str->len, OVREL_STRING_MAX) : 0);
        }
        seq_puts(s, " hdr=");
        ovrel_hex(s, r->header, OVREL_WIRE_HEADER_LEN);
        seq_putc(s, '\n');
    }
    mutex_unlock(&ovrel_lock);
    return 0;
}
DEFINE_SHOW_ATTRIBUTE(ovrel_records);

static int ovrel_maps_show(struct seq_file* s, void* unused) {
    unsigned int first, i;

    mutex_lock(&ovrel_lock);
    first = ovrel_map_count > OVREL_MAPS ? ovrel_map_count - OVREL_MAPS : 0;
    for (i = first; i < ovrel_map_count; i++) {
        const struct ovrel_map* m = &ovrel_maps[i % OVREL_MAPS];

        seq_printf(s, "MAP uid=%d origin=0x%x url=", m->uid, m->origin);
        /* Stops at the url's first zero, or at 256 bytes when it has none. */
        ovrel_hex(s, m->url, strnlen(m->url, OVREL_URL_LEN));
        seq_putc(s, '\n');
    }
    mutex_unlock(&ovrel_lock);
    return 0;
}
DEFINE_SHOW_ATTRIBUTE(ovrel_maps);

static void ovrel_client_line(const struct ovrel_client* c, void* arg) {
    /* keys=1 once a key is set or an agreement still waits to be derived. */
    seq_printf(arg, "PORT %u pid=%d keys=%d\n", c->port, c->tgid, c->keyed || c->key_pending);
}

static int ovrel_clients_show(struct seq_file* s, void* unused) {
    mutex_lock(&ovrel_lock);
    ovrel_for_each_client(ovrel_client_line, s);
    seq_printf(s, "current=%u flood=%d next=%d\n", ovrel_current_port(), ovrel_flood_sent,
               ovrel_dh_next_ready());
    mutex_unlock(&ovrel_lock);
    return 0;
}
DEFINE_SHOW_ATTRIBUTE(ovrel_clients);

/* Plain 512-byte events of type 2 until the kernel refuses one. */
static int ovrel_flood(struct ovrel_client* c, int count) {
    u8* payload = kzalloc(512, GFP_KERNEL);
    int i, err = 0;

    if (!payload)
        return -ENOMEM;
    for (i = 0; i < count; i++) {
        /* Each event carries its index in the first four bytes, in host order; the rest stays
           zero. */
        memcpy(payload, &i, 4);
        err = ovrel_send_event(c, false, 2, payload, 512, c->tgid, -1, 0);
        if (err)
            break;
    }
    kfree(payload);
    /* Records how many events went out before the first refusal: with count 100 and the 37th send
       refused, i is 36. */
    ovrel_flood_sent = i;
    return i < count ? 0 : -EAGAIN; /* nothing dropped is a failure to flood */
}

static int ovrel_event(char* args) {
    char* kind = strsep(&args, " ");
    char* type_text = strsep(&args, " ");
    char* hex = strsep(&args, " ");
    bool secure;
    s32 type;
    u8* payload;
    size_t len;
    u32 port = ovrel_current_port(), magic = OVREL_MAGIC_TO_CHANNEL, nl_pid = 0;
    bool have_pid = false;
    int cmd = -1, err;
    char* opt;
    struct ovrel_client* c;

    /* Base 0 accepts decimal, 0x hex or leading-zero octal. */
    if (!kind || !type_text || !hex || kstrtos32(type_text, 0, &type))
        return -EINVAL;
    if (strcmp(kind, "plain") && strcmp(kind, "secure"))
        return -EINVAL;
    secure = !strcmp(kind, "secure");
    while ((opt = strsep(&args, " ")) != NULL) {
        char* value = strchr(opt, '=');

        if (!*opt)
            continue;
        if (!value)
            return -EINVAL;
        *value++ = 0;
        /* An option that does not parse, an unknown name, or a cmd outside 0..255 rejects the
           whole command. */
        if (!strcmp(opt, "pid") && !kstrtou32(value, 0, &nl_pid))
            have_pid = true;
        else if (!strcmp(opt, "cmd") && !kstrtoint(value, 0, &cmd) && cmd >= 0 && cmd < 256)
            continue;
        else if (!strcmp(opt, "magic") && !kstrtou32(value, 0, &magic))
            continue;
        else if (!strcmp(opt, "port") && !kstrtou32(value, 0, &port))
            continue;
        else
            return -EINVAL;
    }
    /* A single dash means an empty payload; otherwise there are two hex digits per byte, so "0a1b"
       gives 2 bytes. */
    len = strcmp(hex, "-") ? strlen(hex) / 2 : 0;
    if (strlen(hex) % 2 && len)
        return -EINVAL;
    /* Anything over 2000 bytes is refused before the client lookup or any allocation. */
    if (len > 2000)
        return -EMSGSIZE;
    c = ovrel_client_find(port);
    if (!c)
        return -ENOENT;
    payload = kzalloc(len + 1, GFP_KERNEL);
    if (!payload)
        return -ENOMEM;
    err = len && hex2bin(payload, hex, len) ? -EINVAL : 0;
    /* Without pid=, the client's recorded tgid is passed as nl_pid. */
    if (!err)
        err = ovrel_send_event(c, secure, type, payload, len, have_pid ? nl_pid : c->tgid, cmd,
                               magic);
    kfree(payload);
    return err;
}

static int ovrel_command(char* line) {
    char* verb = strsep(&line, " ");
    struct ovrel_client* c;
    int n;

    /* Only the counters are rewound; the show loops start from the counts, so old entries
       disappear and are overwritten as new ones arrive. */
    if (!strcmp(verb, "RESET")) {
        ovrel_record_count = 0;
        ovrel_map_count = 0;
        ovrel_flood_sent = -1;
        return 0;
    }
    /* line is NULL when the verb stood alone, so EVENT or FLOOD without arguments falls through to
       -EINVAL. */
    if (!strcmp(verb, "EVENT") && line)
        return ovrel_event(line);
    if (!strcmp(verb, "FLOOD") && line && !kstrtoint(line, 0, &n) && n > 0) {
        c = ovrel_client_find(ovrel_current_port());
        return c ? ovrel_flood(c, n) : -ENOENT;
    }
    return -EINVAL;
}

static ssize_t ovrel_control_write(struct file* f, const char __user* buf, size_t len,
                                   loff_t* pos) {
    char* line;
    int err;

    /* At most 4096 bytes; the copy gets a terminating zero so the string functions below stay
       inside it. */
    if (len == 0 || len > 4096)
        return -EINVAL;
    line = memdup_user_nul(buf, len);
    if (IS_ERR(line))
        return PTR_ERR(line);
    strim(line);
    /* Commands run under ovrel_lock, as the show functions do, so a reader never sees a
       half-applied command. */
    mutex_lock(&ovrel_lock);
    err = ovrel_command(line);
    mutex_unlock(&ovrel_lock);
    kfree(line);
    /* On success the whole write counts as consumed; any command error goes back to the writer. */
    return err ? err : (ssize_t)len;
}

static const struct file_operations ovrel_control_fops = {
    .owner = THIS_MODULE,
    .write = ovrel_control_write,
};

int ovrel_control_init(void) {
    ovrel_dir = debugfs_create_dir("ovrel_comm", NULL);
    if (IS_ERR(ovrel_dir))
        return PTR_ERR(ovrel_dir);
    debugfs_create_file("records", 0400, ovrel_dir, NULL, &ovrel_records_fops);
    debugfs_create_file("maps", 0400, ovrel_dir, NULL, &ovrel_maps_fops);
    debugfs_create_file("clients", 0400, ovrel_dir, NULL, &ovrel_clients_fops);
    debugfs_create_file("control", 0200, ovrel_dir, NULL, &ovrel_control_fops);
    return 0;
}

void ovrel_control_exit(void) {
    /* Removes the directory together with its four files. */
    debugfs_remove_recursive(ovrel_dir);
}
