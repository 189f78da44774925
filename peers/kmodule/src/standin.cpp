// Kernel module stand-in: the generic netlink controller's family lookup,
// port ids as the kernel assigns them, and the "OVREL_COMM" module with its
// own key agreement (OpenSSL BN) and cipher (OpenSSL EVP).
//
// The module can keep its arithmetic off the handshake's path, so that the
// channel's own cost is what a handshake measures: a key pair drawn ahead
// (Standin::draw_key_pair; the handshake draws one itself when none is
// ready), and the shared key derived when a secure message first needs it,
// after the reply has gone out.
//
// A datagram may carry a descriptor (the write end of the sender's pipe): it
// is closed once the datagram has been handled and every answer to it is
// queued, which is what the sender waits for.
//
// Threads: OpenSSL's one-time set-up (configuration, random source, cipher)
// runs in the constructor, so that the stand-in's threads never read the
// process environment while a test changes it.
#include <kmodule/redirect_frame.h>
#include <kmodule/standin.h>
#include <peer_io.h>

#include <kchannel_modulus.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace kmodule {
namespace {

constexpr uint32_t kOpBind = 1, kOpData = 2, kOpErrno = 3, kOpClose = 4;
// The stand-in's own marker, sent to itself: every datagram queued before it
// has been handled when it comes out of the queue.
constexpr uint32_t kOpBarrier = 5;

constexpr uint16_t kNlmsgError = 2;
constexpr uint16_t kGenlIdCtrl = 16;
constexpr uint8_t kCtrlCmdNewFamily = 1;
constexpr uint8_t kCtrlCmdGetFamily = 3;
constexpr uint16_t kAttrFamilyId = 1, kAttrFamilyName = 2, kAttrVersion = 3, kAttrHdrSize = 4,
                   kAttrMaxAttr = 5, kAttrOps = 6;
constexpr uint16_t kOpAttrId = 1, kOpAttrFlags = 2;
constexpr char kFamilyName[] = "OVREL_COMM";

constexpr uint8_t kCmdPlain = 11, kCmdSecure = 12;
constexpr int32_t kTypeHandshake = 1;
constexpr uint32_t kMagicToChannel = 0xbeeff00d;
constexpr size_t kDhLen = 65;
constexpr size_t kSecureEventLen = 352;
constexpr size_t kSecureEventPayload = 336;
constexpr uint32_t kFirstFallbackPort = 0xFFFFF000;

struct Client {
    sockaddr_un addr{};
    socklen_t addr_len = 0;
    uint32_t port = 0;
    uint32_t pid = 0;
    // keyed: a handshake agreed keys; key_pending: the key is still to be
    // derived from the module's secret and the client's public value.
    bool keyed = false;
    bool key_pending = false;
    uint8_t key[32] = {};
    uint8_t secret[kDhLen] = {};
    uint8_t peer_public[kDhLen] = {};
    // A message was lost because the client's queue stayed full: its next
    // receive fails with ENOBUFS, as a netlink socket's does.
    mutable bool overrun = false;
};

struct Rule {
    int32_t type;
    int remaining;  // 0: every time
    std::string action;
};

std::string to_hex(const uint8_t* p, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool from_hex(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    if (s == "-")
        return true;
    if (s.size() % 2)
        return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

bool parse_num(std::string_view s, long long& v) {
    if (s.empty())
        return false;
    bool neg = s[0] == '-';
    if (neg)
        s.remove_prefix(1);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    unsigned long long acc = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0 || d >= base)
            return false;
        acc = acc * base + d;
        if (acc > 0xFFFFFFFFFFull)
            return false;
    }
    v = neg ? -static_cast<long long>(acc) : static_cast<long long>(acc);
    return true;
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r') ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

void put16(std::vector<uint8_t>& m, size_t off, uint16_t v) {
    memcpy(m.data() + off, &v, 2);
}
void put32(std::vector<uint8_t>& m, size_t off, uint32_t v) {
    memcpy(m.data() + off, &v, 4);
}
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void append_attr(std::vector<uint8_t>& m, uint16_t type, const void* data, size_t len) {
    size_t off = m.size();
    m.resize(off + ((4 + len + 3) & ~size_t{3}), 0);
    put16(m, off, static_cast<uint16_t>(4 + len));
    put16(m, off + 2, type);
    if (len)
        memcpy(m.data() + off + 4, data, len);
}

void append_u32_attr(std::vector<uint8_t>& m, uint16_t type, uint32_t v) {
    append_attr(m, type, &v, 4);
}

// nlmsghdr and genlmsghdr; nlmsg_len is filled in by finish().
std::vector<uint8_t> genl_message(uint16_t type, uint32_t seq, uint32_t pid, uint8_t cmd,
                                  uint8_t version) {
    std::vector<uint8_t> m(20, 0);
    put16(m, 4, type);
    put32(m, 8, seq);
    put32(m, 12, pid);
    m[16] = cmd;
    m[17] = version;
    return m;
}

void finish(std::vector<uint8_t>& m) {
    put32(m, 0, static_cast<uint32_t>(m.size()));
}

bool aes_cbc(const uint8_t* key, bool encrypt, const uint8_t* in, size_t len, uint8_t* out) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c)
        return false;
    uint8_t iv[16] = {};
    int n1 = 0, n2 = 0;
    bool ok = EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
              EVP_CipherUpdate(c, out, &n1, in, static_cast<int>(len)) == 1 &&
              EVP_CipherFinal_ex(c, out + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok && static_cast<size_t>(n1) + static_cast<size_t>(n2) == len;
}

}  // namespace

struct Standin::Impl {
    std::string sock_path, ctl_path;
    int dgram = -1, listen_fd = -1, quit_efd = -1;
    int barrier_fd = -1;  // connected to dgram
    uint32_t barrier_sent = 0, barrier_seen = 0;
    int wake[2] = {-1, -1};
    bool started = false;
    std::thread net_thread, ctl_thread;
    std::atomic<bool> stopping{false};

    std::mutex mu;
    std::condition_variable cv;
    std::vector<Client> clients;
    uint32_t current = 0;
    bool have_current = false;
    uint32_t rover = kFirstFallbackPort;
    std::set<uint32_t> held;
    std::vector<Record> recs;
    std::vector<std::vector<uint8_t>> wires;
    std::vector<Rule> rules;
    std::string lookup_fault;
    uint32_t event_count = 0;

    BIGNUM* p = nullptr;
    BIGNUM* g = nullptr;

    // The next key pair, when one was drawn ahead.
    std::mutex key_mu;
    bool pair_ready = false;
    uint8_t next_secret[kDhLen] = {};
    uint8_t next_public[kDhLen] = {};

    ~Impl() {
        BN_free(p);
        BN_free(g);
    }

    // --- datagrams -------------------------------------------------------
    Client* find_port(uint32_t port) {
        for (auto& c : clients)
            if (c.port == port)
                return &c;
        return nullptr;
    }
    Client* find_addr(const sockaddr_un& a, socklen_t len) {
        for (auto& c : clients)
            if (c.addr_len == len && memcmp(&c.addr, &a, len) == 0)
                return &c;
        return nullptr;
    }
    Client* target(uint32_t port, bool explicit_port) {
        if (explicit_port)
            return find_port(port);
        return have_current ? find_port(current) : nullptr;
    }

    void send_raw(const Client& c, uint32_t op, uint32_t a0, uint32_t a1,
                  const std::vector<uint8_t>& data) {
        uint32_t h[4] = {REDIRECT_MAGIC, op, a0, a1};
        iovec iov[2] = {{h, sizeof(h)}, {const_cast<uint8_t*>(data.data()), data.size()}};
        msghdr msg{};
        msg.msg_name = const_cast<sockaddr_un*>(&c.addr);
        msg.msg_namelen = c.addr_len;
        msg.msg_iov = iov;
        msg.msg_iovlen = data.empty() ? 1 : 2;
        if (c.overrun && op != kOpErrno) {
            send_raw(c, kOpErrno, ENOBUFS, 0, {});
            if (c.overrun)
                return;
        }
        // A full queue is waited on for a second; a client that went away
        // loses the message, as with netlink.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            ssize_t n = sendmsg(dgram, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                if (op == kOpErrno && a0 == ENOBUFS)
                    c.overrun = false;
                return;
            }
            if (errno != EAGAIN && errno != ENOBUFS)
                return;
            usleep(1000);
        }
        c.overrun = true;
    }
    void send_data(const Client& c, const std::vector<uint8_t>& m) {
        send_raw(c, kOpData, 0, 0, m);
    }

    uint32_t alloc_port(uint32_t pid, uint32_t requested, uint32_t& err) {
        auto used = [&](uint32_t v) { return held.count(v) || find_port(v) != nullptr; };
        err = 0;
        if (requested) {
            if (used(requested))
                err = EADDRINUSE;
            return requested;
        }
        if (!used(pid))
            return pid;
        for (;;) {
            uint32_t v = rover--;
            if (rover < 0x80000000u)
                rover = kFirstFallbackPort;
            if (!used(v))
                return v;
        }
    }

    void on_datagram(const uint8_t* buf, size_t n, const sockaddr_un& from, socklen_t from_len) {
        if (n < 16 || get32(buf) != REDIRECT_MAGIC)
            return;
        uint32_t op = get32(buf + 4), a0 = get32(buf + 8), a1 = get32(buf + 12);
        std::unique_lock<std::mutex> lock(mu);
        if (op == kOpBarrier) {
            barrier_seen = a0;
            cv.notify_all();
            return;
        }
        if (op == kOpBind) {
            Client c;
            c.addr = from;
            c.addr_len = from_len;
            c.pid = a0;
            uint32_t err = 0;
            c.port = alloc_port(a0, a1, err);
            if (err == 0) {
                if (Client* old = find_addr(from, from_len))
                    *old = c;
                else
                    clients.push_back(c);
                current = c.port;
                have_current = true;
            }
            send_raw(c, kOpBind, err ? 0 : c.port, err, {});
            return;
        }
        Client* c = find_addr(from, from_len);
        if (!c)
            return;
        if (op == kOpClose) {
            uint32_t port = c->port;
            clients.erase(clients.begin() + (c - clients.data()));
            if (have_current && current == port) {
                have_current = !clients.empty();
                if (have_current)
                    current = clients.back().port;
            }
            cv.notify_all();
            return;
        }
        if (op != kOpData)
            return;
        std::vector<uint8_t> m(buf + 16, buf + n);
        wires.push_back(m);
        cv.notify_all();
        if (m.size() < 20)
            return;
        uint16_t type = get16(m.data() + 4);
        if (type == kGenlIdCtrl)
            on_lookup(*c, m);
        else if (type == kFamilyId)
            on_module_message(c->port, m, lock);
    }

    // --- the controller ---------------------------------------------------
    void on_lookup(Client& c, const std::vector<uint8_t>& request) {
        uint32_t seq = get32(request.data() + 8);
        std::string name;
        size_t len = std::min<size_t>(get32(request.data()), request.size());
        if (request[16] == kCtrlCmdGetFamily) {
            for (size_t off = 20; off + 4 <= len;) {
                uint16_t alen = get16(request.data() + off);
                if (alen < 4 || off + alen > len)
                    break;
                if (get16(request.data() + off + 2) == kAttrFamilyName) {
                    const char* s = reinterpret_cast<const char*>(request.data() + off + 4);
                    name.assign(s, strnlen(s, alen - 4));
                }
                off += (alen + 3u) & ~3u;
            }
        }
        std::string fault;
        fault.swap(lookup_fault);
        uint32_t pid = c.port;
        long long v = 0;
        if (fault.rfind("pid=", 0) == 0 && parse_num(std::string_view(fault).substr(4), v))
            pid = static_cast<uint32_t>(v);
        bool unknown = name != kFamilyName || fault == "unknown";
        if (unknown || fault == "error") {
            // As the kernel acknowledges a failed request: the error and the request.
            std::vector<uint8_t> m = genl_message(kNlmsgError, seq, pid, 0, 0);
            m.resize(16);
            int32_t err = unknown ? -ENOENT : -EINVAL;
            m.resize(20);
            memcpy(m.data() + 16, &err, 4);
            m.insert(m.end(), request.begin(), request.begin() + static_cast<long>(len));
            finish(m);
            send_data(c, m);
            return;
        }
        if (fault == "silent")  // the lookup is never answered
            return;
        if (fault == "errno") {  // the lookup's receive fails
            send_raw(c, kOpErrno, ENOBUFS, 0, {});
            return;
        }
        if (fault == "tiny") {
            send_data(c, std::vector<uint8_t>(12, 0));
            return;
        }
        std::vector<uint8_t> m = genl_message(kGenlIdCtrl, seq, pid, kCtrlCmdNewFamily, 2);
        size_t name_off = m.size();
        append_attr(m, kAttrFamilyName, kFamilyName, sizeof(kFamilyName));
        uint16_t id = kFamilyId;
        append_attr(m, fault == "wrongtype" ? kAttrFamilyName : kAttrFamilyId, &id, 2);
        append_u32_attr(m, kAttrVersion, 1);
        append_u32_attr(m, kAttrHdrSize, 0);
        append_u32_attr(m, kAttrMaxAttr, kCmdSecure);
        std::vector<uint8_t> ops;
        uint8_t cmds[] = {kCmdPlain, kCmdSecure};
        for (size_t i = 0; i < 2; ++i) {
            std::vector<uint8_t> op;
            append_u32_attr(op, kOpAttrId, cmds[i]);
            append_u32_attr(op, kOpAttrFlags, 0);
            append_attr(ops, static_cast<uint16_t>(i + 1), op.data(), op.size());
        }
        append_attr(m, kAttrOps, ops.data(), ops.size());
        finish(m);
        if (fault == "walk")
            put16(m, name_off, 250);  // runs past the reply
        if (fault == "short")
            put32(m, 0, static_cast<uint32_t>(m.size() + 8));
        send_data(c, m);
    }

    // --- the module -------------------------------------------------------
    void on_module_message(uint32_t port, const std::vector<uint8_t>& m,
                           std::unique_lock<std::mutex>& lock) {
        Client* c = find_port(port);
        size_t len = std::min<size_t>(get32(m.data()), m.size());
        if (len < 24)
            return;
        size_t body_len = std::min<size_t>(get16(m.data() + 20), len - 20);
        body_len = body_len >= 4 ? body_len - 4 : 0;
        const uint8_t* body = m.data() + 24;
        Record rec;
        rec.port = port;
        rec.wire = m;
        uint8_t cmd = m[16];
        if (cmd == kCmdPlain) {
            if (body_len < 4)
                return;
            rec.type = static_cast<int32_t>(get32(body));
            rec.payload.assign(body + 4, body + body_len);
        } else if (cmd == kCmdSecure) {
            rec.secure = true;
            size_t clen = body_len / 16 * 16;
            const uint8_t* key = c && clen >= 16 ? key_of(*c) : nullptr;
            if (key) {
                std::vector<uint8_t> plain(clen);
                if (aes_cbc(key, false, body, clen, plain.data()) && clen >= 12) {
                    rec.seq = get32(plain.data());
                    rec.magic = get32(plain.data() + 4);
                    rec.type = static_cast<int32_t>(get32(plain.data() + 8));
                    rec.payload.assign(plain.begin() + 12, plain.end());
                }
            }
        } else {
            return;
        }
        int32_t type = rec.type;
        bool secure = rec.secure;
        std::vector<uint8_t> peer;
        if (!secure && type == kTypeHandshake)
            peer = rec.payload;
        recs.push_back(std::move(rec));
        cv.notify_all();

        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it->type != type)
                continue;
            std::string action = it->action;
            if (it->remaining > 0 && --it->remaining == 0)
                rules.erase(it);
            long long late = 0;
            auto w = split(action);
            if (w.size() == 2 && w[0] == "LATE" && parse_num(w[1], late)) {
                // A slow module: the usual handling, that much later (the
                // sender waits; commands are served meanwhile).
                cv.wait_for(lock, std::chrono::milliseconds(late), [&] { return stopping.load(); });
                break;
            }
            if (action != "DROP")
                execute(action, lock);
            return;
        }
        if (!secure && type == kTypeHandshake)
            handshake(port, peer);
    }

    // --- key agreement ------------------------------------------------------
    // A secret in 2 .. p+1 and g to its power, both as 65-byte numbers.
    bool draw_pair(uint8_t* secret, uint8_t* pub) const {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* x = BN_new();
        BIGNUM* y = BN_new();
        bool ok = ctx && x && y && BN_priv_rand_range(x, p) == 1 && BN_add_word(x, 2) == 1 &&
                  BN_mod_exp(y, g, x, p, ctx) == 1 &&
                  BN_bn2binpad(x, secret, kDhLen) == static_cast<int>(kDhLen) &&
                  BN_bn2binpad(y, pub, kDhLen) == static_cast<int>(kDhLen);
        BN_clear_free(x);
        BN_free(y);
        BN_CTX_free(ctx);
        return ok;
    }

    // Draws the next key pair now unless one is ready.
    bool draw_ahead() {
        std::lock_guard<std::mutex> lock(key_mu);
        if (!pair_ready)
            pair_ready = draw_pair(next_secret, next_public);
        return pair_ready;
    }

    // The ready key pair, or one drawn here when none is ready.
    bool take_pair(uint8_t* secret, uint8_t* pub) {
        {
            std::lock_guard<std::mutex> lock(key_mu);
            if (pair_ready) {
                memcpy(secret, next_secret, kDhLen);
                memcpy(pub, next_public, kDhLen);
                OPENSSL_cleanse(next_secret, sizeof(next_secret));
                pair_ready = false;
                return true;
            }
        }
        return draw_pair(secret, pub);
    }

    // The client's key, derived on first use; nullptr without a handshake.
    const uint8_t* key_of(Client& c) const {
        if (!c.keyed)
            return nullptr;
        if (c.key_pending) {
            BN_CTX* ctx = BN_CTX_new();
            BIGNUM* x = BN_bin2bn(c.secret, kDhLen, nullptr);
            BIGNUM* peer = BN_bin2bn(c.peer_public, kDhLen, nullptr);
            BIGNUM* shared = BN_new();
            uint8_t bytes[kDhLen] = {};
            bool ok = ctx && x && peer && shared && BN_mod_exp(shared, peer, x, p, ctx) == 1 &&
                      BN_bn2binpad(shared, bytes, kDhLen) == static_cast<int>(kDhLen);
            BN_clear_free(x);
            BN_free(peer);
            BN_clear_free(shared);
            BN_CTX_free(ctx);
            OPENSSL_cleanse(c.secret, sizeof(c.secret));
            c.key_pending = false;
            if (!ok) {
                c.keyed = false;
                return nullptr;
            }
            memcpy(c.key, bytes, sizeof(c.key));  // first 32 of the 65-byte form
            OPENSSL_cleanse(bytes, sizeof(bytes));
        }
        return c.key;
    }

    // Answers with the module's public value; the key itself waits for the
    // first secure message (key_of).
    void handshake(uint32_t port, const std::vector<uint8_t>& payload) {
        Client* c = find_port(port);
        if (!c || payload.size() < kDhLen)
            return;
        uint8_t secret[kDhLen], pub[kDhLen];
        if (!take_pair(secret, pub))
            return;
        memcpy(c->secret, secret, kDhLen);
        OPENSSL_cleanse(secret, sizeof(secret));
        memcpy(c->peer_public, payload.data(), kDhLen);
        c->keyed = true;
        c->key_pending = true;
        std::vector<uint8_t> reply(4 + kDhLen);
        int32_t type = kTypeHandshake;
        memcpy(reply.data(), &type, 4);
        memcpy(reply.data() + 4, pub, kDhLen);
        send_body(*c, kCmdPlain, reply, {});
    }

    struct EventOptions {
        long long pid = -1, len = -1, size = -1, cmd = -1, cut = -1;
        uint32_t magic = kMagicToChannel;
        long long word0 = -1;
    };

    // A channel message with the given body, as the module sends it.
    void send_body(const Client& c, uint8_t cmd, const std::vector<uint8_t>& body,
                   const EventOptions& o) {
        uint8_t wire_cmd = o.cmd >= 0 ? static_cast<uint8_t>(o.cmd) : cmd;
        std::vector<uint8_t> m = genl_message(
            kFamilyId, 0, o.pid >= 0 ? static_cast<uint32_t>(o.pid) : c.port, wire_cmd, 1);
        append_attr(m, wire_cmd, body.data(), body.size());
        if (o.size > 0 && static_cast<size_t>(o.size) > m.size())
            m.resize(o.size, 0);
        finish(m);
        if (o.cut >= 0 && static_cast<size_t>(o.cut) < m.size()) {
            m.resize(o.cut);  // a message sent short, its length saying so
            if (m.size() >= 4)
                put32(m, 0, static_cast<uint32_t>(m.size()));
        }
        if (o.len >= 0)
            put32(m, 0, static_cast<uint32_t>(o.len));
        send_data(c, m);
    }

    // --- commands -------------------------------------------------------------
    std::string execute(std::string_view line, std::unique_lock<std::mutex>& lock) {
        auto w = split(line);
        if (w.empty())
            return "ERR empty command\n";
        std::string_view cmd = w[0];
        long long n = 0;
        if (cmd == "RESET") {
            // What a client sent before the reset was asked for belongs to
            // the time before it: handled first, then forgotten.
            drain_queue(lock);
            recs.clear();
            wires.clear();
            rules.clear();
            held.clear();
            lookup_fault.clear();
            return "OK\n";
        }
        if (cmd == "EVENT")
            return event(w);
        if (cmd == "ERRNO" || cmd == "NACK") {
            if (w.size() != 2 || !parse_num(w[1], n))
                return "ERR usage: " + std::string(cmd) + " N\n";
            Client* c = target(0, false);
            if (!c)
                return "ERR no client\n";
            if (cmd == "ERRNO") {
                send_raw(*c, kOpErrno, static_cast<uint32_t>(n), 0, {});
            } else {
                std::vector<uint8_t> m = genl_message(kNlmsgError, 0, c->port, 0, 0);
                m.resize(16);
                int32_t err = static_cast<int32_t>(-n);
                m.resize(36, 0);
                memcpy(m.data() + 16, &err, 4);
                finish(m);
                send_data(*c, m);
            }
            return "OK\n";
        }
        if (cmd == "ON") {
            long long type = 0, count = 0;
            if (w.size() < 4 || !parse_num(w[1], type) || !parse_num(w[2], count) || count < 0)
                return "ERR usage: ON TYPE COUNT ACTION\n";
            size_t at = line.find(w[3]);
            rules.push_back({static_cast<int32_t>(type), static_cast<int>(count),
                             std::string(line.substr(at))});
            return "OK\n";
        }
        if (cmd == "LOOKUP") {
            if (w.size() != 2)
                return "ERR usage: LOOKUP FAULT\n";
            static constexpr std::string_view known[] = {"wrongtype", "error", "short", "walk",
                                                         "unknown",   "tiny",  "errno", "silent"};
            if (std::find(std::begin(known), std::end(known), w[1]) == std::end(known) &&
                w[1].rfind("pid=", 0) != 0)
                return "ERR unknown lookup fault\n";
            lookup_fault = std::string(w[1]);
            return "OK\n";
        }
        if (cmd == "HOLD") {
            if (w.size() != 2 || !parse_num(w[1], n))
                return "ERR usage: HOLD PID\n";
            held.insert(static_cast<uint32_t>(n));
            return "OK\n";
        }
        if (cmd == "RECORDS") {
            std::ostringstream out;
            for (size_t i = 0; i < recs.size(); ++i) {
                const Record& r = recs[i];
                char head[160];
                snprintf(head, sizeof(head),
                         "REC %zu %s port=%u type=%d seq=%u magic=0x%x len=%zu ", i,
                         r.secure ? "secure" : "plain", r.port, r.type, r.seq, r.magic,
                         r.payload.size());
                out << head
                    << (r.payload.empty() ? "-" : to_hex(r.payload.data(), r.payload.size()))
                    << "\n";
            }
            out << "END\n";
            return out.str();
        }
        if (cmd == "CLIENTS") {
            std::ostringstream out;
            for (const auto& c : clients)
                out << "PORT " << c.port << " pid=" << c.pid << " keys=" << (c.keyed ? 1 : 0)
                    << "\n";
            out << "END\n";
            return out.str();
        }
        if (cmd == "WAIT") {
            long long count = 0, ms = 0;
            if (w.size() != 3 || !parse_num(w[1], count) || !parse_num(w[2], ms))
                return "ERR usage: WAIT N MS\n";
            cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
                return stopping.load() || recs.size() >= static_cast<size_t>(count);
            });
            return "OK " + std::to_string(recs.size()) + "\n";
        }
        if (cmd == "QUIT") {
            uint64_t one = 1;
            ssize_t k = write(quit_efd, &one, sizeof(one));
            (void)k;
            return "OK\n";
        }
        return "ERR unknown command\n";
    }

    std::string event(const std::vector<std::string_view>& w) {
        long long type = 0;
        std::vector<uint8_t> payload;
        if (w.size() < 4 || (w[1] != "plain" && w[1] != "secure") || !parse_num(w[2], type) ||
            !from_hex(w[3], payload))
            return "ERR usage: EVENT plain|secure TYPE HEX [opt=value ...]\n";
        EventOptions o;
        long long port = -1;
        for (size_t i = 4; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            long long v = 0;
            if (eq == std::string_view::npos || !parse_num(w[i].substr(eq + 1), v))
                return "ERR bad option " + std::string(w[i]) + "\n";
            std::string_view k = w[i].substr(0, eq);
            if (k == "pid")
                o.pid = v & 0xFFFFFFFFll;
            else if (k == "len")
                o.len = v;
            else if (k == "size")
                o.size = v;
            else if (k == "cut")
                o.cut = v;
            else if (k == "cmd")
                o.cmd = v;
            else if (k == "magic")
                o.magic = static_cast<uint32_t>(v);
            else if (k == "word0")
                o.word0 = v;
            else if (k == "port")
                port = v;
            else
                return "ERR unknown option " + std::string(k) + "\n";
        }
        Client* c = target(static_cast<uint32_t>(port), port >= 0);
        if (!c)
            return "ERR no client\n";
        std::vector<uint8_t> body;
        int32_t t = static_cast<int32_t>(type);
        if (w[1] == "plain") {
            body.resize(4);
            memcpy(body.data(), &t, 4);
            body.insert(body.end(), payload.begin(), payload.end());
            send_body(*c, kCmdPlain, body, o);
            return "OK\n";
        }
        if (payload.size() > kSecureEventPayload)
            return "ERR secure payload over 336 bytes\n";
        std::vector<uint8_t> plain(kSecureEventLen, 0);
        put32(plain, 0, o.word0 >= 0 ? static_cast<uint32_t>(o.word0) : ++event_count);
        put32(plain, 4, o.magic);
        put32(plain, 8, static_cast<uint32_t>(t));
        std::copy(payload.begin(), payload.end(), plain.begin() + 16);
        // A client without keys gets the event under an all-zero key.
        static const uint8_t zero_key[32] = {};
        body.resize(kSecureEventLen);
        const uint8_t* key = key_of(*c);
        if (!aes_cbc(key ? key : zero_key, true, plain.data(), plain.size(), body.data()))
            return "ERR cipher failed\n";
        send_body(*c, kCmdSecure, body, o);
        return "OK\n";
    }

    // Waits until the net thread has handled every datagram queued so far
    // (not on the net thread itself, which handles them in order anyway).
    void drain_queue(std::unique_lock<std::mutex>& lock) {
        if (barrier_fd < 0 || std::this_thread::get_id() == net_thread.get_id())
            return;
        uint32_t token = ++barrier_sent;
        uint32_t h[4] = {REDIRECT_MAGIC, kOpBarrier, token, 0};
        if (send(barrier_fd, h, sizeof(h), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(h)))
            return;
        // A bound against a net thread that is gone, not a test's verdict.
        cv.wait_for(lock, std::chrono::seconds(30), [&] {
            return stopping.load() || static_cast<int32_t>(barrier_seen - token) >= 0;
        });
    }

    // --- threads --------------------------------------------------------------
    void net_loop() {
        std::vector<uint8_t> buf(1 << 16);
        while (!stopping.load()) {
            pollfd fds[2] = {{dgram, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            sockaddr_un from{};
            iovec iov{buf.data(), buf.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof(from);
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            ssize_t n = recvmsg(dgram, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (n > 0)
                on_datagram(buf.data(), static_cast<size_t>(n), from, msg.msg_namelen);
            // The sender's descriptors: closing them tells it the datagram
            // has been handled.
            if (n >= 0)
                close_passed(msg);
        }
    }

    static void close_passed(msghdr& msg) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                close(fd);
            }
        }
    }

    void ctl_loop(Standin* self) {
        struct Conn {
            int fd;
            std::string in;
        };
        std::vector<Conn> conns;
        while (!stopping.load()) {
            std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
            for (auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    conns.push_back({fd, {}});
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                Conn& c = conns[i - 2];
                char chunk[4096];
                ssize_t n = read(c.fd, chunk, sizeof(chunk));
                if (n <= 0) {
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.in.append(chunk, static_cast<size_t>(n));
                size_t nl;
                while ((nl = c.in.find('\n')) != std::string::npos) {
                    std::string line = c.in.substr(0, nl);
                    c.in.erase(0, nl + 1);
                    std::string reply = self->command(line);
                    for (size_t off = 0; off < reply.size();) {
                        ssize_t k = write(c.fd, reply.data() + off, reply.size() - off);
                        if (k <= 0)
                            break;
                        off += static_cast<size_t>(k);
                    }
                }
            }
            conns.erase(
                std::remove_if(conns.begin(), conns.end(), [](const Conn& c) { return c.fd < 0; }),
                conns.end());
        }
        for (auto& c : conns) close(c.fd);
    }
};

namespace {

int listen_unix(const std::string& path, int type) {
    sockaddr_un a;
    if (!local_address(path, &a))
        return -1;
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    if (type == SOCK_DGRAM) {
        int size = 1 << 20;  // room for bursts of channel messages
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    return fd;
}

}  // namespace

Standin::Standin(std::string socket_path, std::string control_path) : impl_(new Impl) {
    Impl& m = *impl_;
    m.sock_path = std::move(socket_path);
    m.ctl_path = std::move(control_path);
    BN_hex2bn(&m.p, KCHANNEL_DHE_MODULUS_TEXT);
    BN_hex2bn(&m.g, KCHANNEL_DHE_GENERATOR_TEXT);
    // OpenSSL sets itself up on first use, reading the environment: done
    // here, before any thread of the stand-in runs, by drawing the first key
    // pair and running the cipher once.
    m.draw_ahead();
    uint8_t block[16] = {}, key[32] = {};
    aes_cbc(key, true, block, sizeof(block), block);
    m.quit_efd = eventfd(0, EFD_CLOEXEC);
    if (pipe2(m.wake, O_CLOEXEC) != 0)
        return;
    m.dgram = listen_unix(m.sock_path, SOCK_DGRAM);
    if (m.dgram < 0)
        return;
    sockaddr_un self_addr;
    m.barrier_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m.barrier_fd < 0 || !local_address(m.sock_path, &self_addr) ||
        connect(m.barrier_fd, reinterpret_cast<sockaddr*>(&self_addr), sizeof(self_addr)) != 0)
        return;
    if (!m.ctl_path.empty()) {
        m.listen_fd = listen_unix(m.ctl_path, SOCK_STREAM);
        if (m.listen_fd < 0)
            return;
    }
    m.started = true;
    m.net_thread = std::thread([&m] { m.net_loop(); });
    if (m.listen_fd >= 0)
        m.ctl_thread = std::thread([this] { impl_->ctl_loop(this); });
}

Standin::~Standin() {
    Impl& m = *impl_;
    m.stopping.store(true);
    {
        std::lock_guard<std::mutex> lock(m.mu);
        m.cv.notify_all();
    }
    if (m.wake[1] >= 0) {
        char c = 1;
        ssize_t k = write(m.wake[1], &c, 1);
        (void)k;
    }
    if (m.net_thread.joinable())
        m.net_thread.join();
    if (m.ctl_thread.joinable())
        m.ctl_thread.join();
    for (int fd : {m.dgram, m.barrier_fd, m.listen_fd, m.wake[0], m.wake[1], m.quit_efd})
        if (fd >= 0)
            close(fd);
    if (m.dgram >= 0)
        unlink(m.sock_path.c_str());
    if (m.listen_fd >= 0)
        unlink(m.ctl_path.c_str());
}

bool Standin::ok() const {
    return impl_->started;
}
const std::string& Standin::socket_path() const {
    return impl_->sock_path;
}
int Standin::quit_fd() const {
    return impl_->quit_efd;
}

std::string Standin::command(std::string_view line) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->execute(line, lock);
}

std::vector<Record> Standin::records() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->recs;
}

std::vector<std::vector<uint8_t>> Standin::wire() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->wires;
}

namespace {

// Waits on the stand-in's condition until done() or the stand-in stops; at
// most ms, or without a bound for kNoLimit.
template <typename Done>
void wait_on(Standin::Impl& m, std::unique_lock<std::mutex>& lock, int ms, Done done) {
    auto until = [&] { return m.stopping.load() || done(); };
    if (ms == kNoLimit)
        m.cv.wait(lock, until);
    else
        m.cv.wait_for(lock, std::chrono::milliseconds(ms), until);
}

}  // namespace

size_t Standin::wait_wire(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    wait_on(*impl_, lock, ms, [&] { return impl_->wires.size() >= n; });
    return impl_->wires.size();
}

size_t Standin::wait_clients_at_most(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    wait_on(*impl_, lock, ms, [&] { return impl_->clients.size() <= n; });
    return impl_->clients.size();
}

bool Standin::draw_key_pair() {
    return impl_->draw_ahead();
}

size_t Standin::wait_records(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    wait_on(*impl_, lock, ms, [&] { return impl_->recs.size() >= n; });
    return impl_->recs.size();
}

}  // namespace kmodule
