// The "OVREL_COMM" module: a record of every message it receives (secure
// ones decrypted), the handshake's answer, the rules a test set (ON), and
// the events a test sends.
#include "cipher.h"
#include "standin_impl.h"
#include "text_args.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kmodule {

// Parses one family message, records it and wakes waiters, then applies the first rule whose type
// matches. A plain handshake is answered only when no rule matched or the matching rule was LATE.
// lock holds mu and is released while a LATE rule waits.
void Standin::Impl::on_module_message(uint32_t port, const std::vector<uint8_t>& m,
                                      std::unique_lock<std::mutex>& lock) {
    // c is null only if no client has this port; a secure message is then recorded without
    // decrypted fields.
    Client* c = ports.find_port(port);
    size_t len = std::min<size_t>(get32(m.data()), m.size());
    // Needs the 20-byte head plus the single attribute's 4-byte header.
    if (len < 24)
        return;
    // The body length comes from the attribute's own length, capped to the message and minus its
    // 4-byte header. Attribute length 40 in a 60-byte message gives 36 body bytes.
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
        // Only whole 16-byte blocks are decrypted, so a 50-byte body decrypts 48.
        size_t clen = body_len / 16 * 16;
        // The first secure message after a handshake derives the session key here.
        const uint8_t* key = c && clen >= 16 ? keys.key_of(c->session) : nullptr;
        if (key) {
            std::vector<uint8_t> plain(clen);
            // The decrypted layout is sequence, magic, type, then payload. If decryption fails,
            // the record keeps only its port, wire bytes and secure flag.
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
    // These are copied out before rec is moved into recs.
    int32_t type = rec.type;
    bool secure = rec.secure;
    std::vector<uint8_t> peer;
    if (!secure && type == kTypeHandshake)
        peer = rec.payload;
    recs.push_back(std::move(rec));
    cv.notify_all();

    auto& rules = faults.rules;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (it->type != type)
            continue;
        std::string action = it->action;
        // A rule with a positive count is erased when its count reaches zero; a count of zero or
        // below never expires. The action was copied first, because erase destroys the rule.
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
        // DROP does nothing, so a dropped handshake is never answered; any other action runs as a
        // command.
        if (action != "DROP")
            execute(action, lock);
        return;
    }
    if (!secure && type == kTypeHandshake)
        handshake(port, peer);
}

// Answers with the module's public value; the key itself waits for the
// first secure message (KeyPool::key_of).
void Standin::Impl::handshake(uint32_t port, const std::vector<uint8_t>& payload) {
    Client* c = ports.find_port(port);
    // A payload shorter than 65 bytes is ignored; bytes past the first 65 are unused.
    if (!c || payload.size() < kDhLen)
        return;
    uint8_t secret[kDhLen], pub[kDhLen];
    // This takes KeyPool's own mutex while mu is held, the only order in which both are taken.
    if (!keys.take_pair(secret, pub))
        return;
    memcpy(c->session.secret, secret, kDhLen);
    OPENSSL_cleanse(secret, sizeof(secret));
    memcpy(c->session.peer_public, payload.data(), kDhLen);
    c->session.keyed = true;
    // The shared key is left pending, so the reply goes out before any key derivation arithmetic.
    c->session.key_pending = true;
    // The reply body is the 4-byte type 1 followed by the module's 65-byte public value, 69 bytes
    // in all.
    std::vector<uint8_t> reply(4 + kDhLen);
    int32_t type = kTypeHandshake;
    memcpy(reply.data(), &type, 4);
    memcpy(reply.data() + 4, pub, kDhLen);
    send_body(*c, kCmdPlain, reply, {});
}

void Standin::Impl::send_body(const Client& c, uint8_t cmd, const std::vector<uint8_t>& body,
                              const EventOptions& o) {
    // A negative option field means unset; cmd, pid, size, cut and len each override one part of
    // the message.
    uint8_t wire_cmd = o.cmd >= 0 ? static_cast<uint8_t>(o.cmd) : cmd;
    std::vector<uint8_t> m =
        genl_message(kFamilyId, 0, o.pid >= 0 ? static_cast<uint32_t>(o.pid) : c.port, wire_cmd, 1);
    // The one attribute's type equals the command byte.
    append_attr(m, wire_cmd, body.data(), body.size());
    // size pads with zeros past the attribute, and finish then counts the padding in the length.
    if (o.size > 0 && static_cast<size_t>(o.size) > m.size())
        m.resize(o.size, 0);
    finish(m);
    // cut truncates after finish; the length is rewritten only when at least its 4 bytes remain.
    if (o.cut >= 0 && static_cast<size_t>(o.cut) < m.size()) {
        m.resize(o.cut);  // a message sent short, its length saying so
        if (m.size() >= 4)
            put32(m, 0, static_cast<uint32_t>(m.size()));
    }
    // len is applied last, so the header can disagree with the bytes actually sent.
    if (o.len >= 0)
        put32(m, 0, static_cast<uint32_t>(o.len));
    send_data(c, m);
}

// Returns the text of the control reply: "OK" or an error line.
std::string Standin::Impl::send_event(Client& c, bool secure, int32_t type,
                                      const std::vector<uint8_t>& payload, const EventOptions& o) {
    std::vector<uint8_t> body;
    if (!secure) {
        body.resize(4);
        memcpy(body.data(), &type, 4);
        body.insert(body.end(), payload.begin(), payload.end());
        send_body(c, kCmdPlain, body, o);
        return "OK\n";
    }
    // kSecureEventLen of 352 is the 16-byte head plus at most 336 payload bytes.
    if (payload.size() > kSecureEventPayload)
        return "ERR secure payload over 336 bytes\n";
    std::vector<uint8_t> plain(kSecureEventLen, 0);
    // Without word0 the counter is pre-incremented, so events are numbered from 1 and only counted
    // when used.
    put32(plain, 0, o.word0 >= 0 ? static_cast<uint32_t>(o.word0) : ++event_count);
    put32(plain, 4, o.magic);
    put32(plain, 8, static_cast<uint32_t>(type));
    // Bytes 12 to 15 stay zero; the payload starts at 16.
    std::copy(payload.begin(), payload.end(), plain.begin() + 16);
    // A client without keys gets the event under an all-zero key.
    static const uint8_t zero_key[32] = {};
    body.resize(kSecureEventLen);
    // This may derive the session key if no secure message has done so yet.
    const uint8_t* key = keys.key_of(c.session);
    // 352 bytes is a whole number of 16-byte blocks.
    if (!aes_cbc(key ? key : zero_key, true, plain.data(), plain.size(), body.data()))
        return "ERR cipher failed\n";
    send_body(c, kCmdSecure, body, o);
    return "OK\n";
}

void Standin::Impl::send_nack(const Client& c, long long n) {
    std::vector<uint8_t> m = genl_message(kNlmsgError, 0, c.port, 0, 0);
    m.resize(16);
    int32_t err = static_cast<int32_t>(-n);
    // The message is 16 header bytes, 4 bytes of the negative error code and 16 zero bytes, 36 in
    // all.
    m.resize(36, 0);
    memcpy(m.data() + 16, &err, 4);
    finish(m);
    send_data(c, m);
}

}  // namespace kmodule
