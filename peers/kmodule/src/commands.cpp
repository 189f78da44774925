// The control language (docs/kchannel.md): one line, one command, looked up
// by its first word in a table of {name, usage, handler}. A handler returns
// its reply, or nothing when its words do not fit the usage, which then
// answers "ERR usage: USAGE".
#include "standin_impl.h"
#include "text_args.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>

namespace kmodule {
namespace {

struct Call {
    Standin::Impl& m;
    std::string_view line;
    const std::vector<std::string_view>& w;
    std::unique_lock<std::mutex>& lock;
};

using Reply = std::optional<std::string>;

struct Command {
    std::string_view name;
    std::string_view usage;
    Reply (*run)(const Call& call);
};

Reply reset(const Call& call) {
    Standin::Impl& m = call.m;
    // What a client sent before the reset was asked for belongs to the time
    // before it: handled first, then forgotten.
    m.drain_queue(call.lock);
    // Records, the wire log and fault settings go; the client list itself is not cleared here.
    m.recs.clear();
    m.wires.clear();
    m.faults.clear();
    m.ports.release_held();
    return "OK\n";
}

// Words after EVENT are plain or secure, the type, the payload in hex, then key=value options;
// fewer than four words or a bad kind, type or hex is a usage error, while a malformed option
// answers its own ERR.
Reply event(const Call& call) {
    const auto& w = call.w;
    long long type = 0;
    std::vector<uint8_t> payload;
    if (w.size() < 4 || (w[1] != "plain" && w[1] != "secure") || !parse_num(w[2], type) ||
        !from_hex(w[3], payload))
        return std::nullopt;
    EventOptions o;
    long long port = -1;
    for (size_t i = 4; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        long long v = 0;
        if (eq == std::string_view::npos || !parse_num(w[i].substr(eq + 1), v))
            return "ERR bad option " + std::string(w[i]) + "\n";
        std::string_view k = w[i].substr(0, eq);
        // pid keeps only the low 32 bits, so pid=-1 becomes 0xFFFFFFFF.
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
    // Without port= the flag is false, the same call ERRNO and NACK make for the current client;
    // port=N asks for that port instead.
    Client* c = call.m.ports.target(static_cast<uint32_t>(port), port >= 0);
    if (!c)
        return "ERR no client\n";
    // The type is narrowed to 32 bits, and send_event's reply becomes this command's reply.
    return call.m.send_event(*c, w[1] == "secure", static_cast<int32_t>(type), payload, o);
}

// ERRNO N and NACK N: the number, and the current client.
Reply to_current(const Call& call, void (*send)(Standin::Impl& m, const Client& c, long long n)) {
    long long n = 0;
    if (call.w.size() != 2 || !parse_num(call.w[1], n))
        return std::nullopt;
    Client* c = call.m.ports.target(0, false);
    if (!c)
        return "ERR no client\n";
    send(call.m, *c, n);
    return "OK\n";
}

Reply errno_next(const Call& call) {
    return to_current(call, [](Standin::Impl& m, const Client& c, long long n) {
        // A bodiless kOpErrno frame carrying N in arg0.
        m.send_raw(c, kOpErrno, static_cast<uint32_t>(n), 0, {});
    });
}

Reply nack(const Call& call) {
    return to_current(call,
                      [](Standin::Impl& m, const Client& c, long long n) { m.send_nack(c, n); });
}

// Stores a fault rule: the type, a count that must not be negative, and the action, taken as the
// rest of the line from the fourth word so its spacing survives. Example: 'ON 7 2 ERRNO 5' stores
// {7, 2, "ERRNO 5"}.
Reply on(const Call& call) {
    const auto& w = call.w;
    long long type = 0, count = 0;
    if (w.size() < 4 || !parse_num(w[1], type) || !parse_num(w[2], count) || count < 0)
        return std::nullopt;
    size_t at = call.line.find(w[3]);
    call.m.faults.rules.push_back(
        {static_cast<int32_t>(type), static_cast<int>(count), std::string(call.line.substr(at))});
    return "OK\n";
}

Reply lookup(const Call& call) {
    const auto& w = call.w;
    if (w.size() != 2)
        return std::nullopt;
    static constexpr std::string_view known[] = {"wrongtype", "error", "short", "walk",
                                                 "unknown",   "tiny",  "errno", "silent"};
    // Accepted are the eight names or any word starting with pid=; a later LOOKUP overwrites the
    // earlier fault.
    if (std::find(std::begin(known), std::end(known), w[1]) == std::end(known) &&
        w[1].rfind("pid=", 0) != 0)
        return "ERR unknown lookup fault\n";
    call.m.faults.lookup_fault = std::string(w[1]);
    return "OK\n";
}

Reply hold(const Call& call) {
    long long n = 0;
    if (call.w.size() != 2 || !parse_num(call.w[1], n))
        return std::nullopt;
    call.m.ports.hold(static_cast<uint32_t>(n));
    return "OK\n";
}

Reply records(const Call& call) {
    std::ostringstream out;
    const auto& recs = call.m.recs;
    // One REC line per record, numbered from 0 in arrival order, with the payload as hex or '-'
    // when empty, then END.
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        char head[160];
        snprintf(head, sizeof(head), "REC %zu %s port=%u type=%d seq=%u magic=0x%x len=%zu ", i,
                 r.secure ? "secure" : "plain", r.port, r.type, r.seq, r.magic, r.payload.size());
        out << head << (r.payload.empty() ? "-" : to_hex(r.payload.data(), r.payload.size()))
            << "\n";
    }
    out << "END\n";
    return out.str();
}

Reply clients(const Call& call) {
    std::ostringstream out;
    // keys=1 marks a client whose session is keyed.
    for (const auto& c : call.m.ports.clients)
        out << "PORT " << c.port << " pid=" << c.pid << " keys=" << (c.session.keyed ? 1 : 0)
            << "\n";
    out << "END\n";
    return out.str();
}

Reply wait_records(const Call& call) {
    Standin::Impl& m = call.m;
    long long count = 0, ms = 0;
    if (call.w.size() != 3 || !parse_num(call.w[1], count) || !parse_num(call.w[2], ms))
        return std::nullopt;
    m.cv.wait_for(call.lock, std::chrono::milliseconds(ms),
                  [&] { return m.stopping.load() || m.recs.size() >= static_cast<size_t>(count); });
    return "OK " + std::to_string(m.recs.size()) + "\n";
}

Reply quit(const Call& call) {
    uint64_t one = 1;
    // An 8-byte write of 1 to quit_efd; its result is ignored, so QUIT always answers OK.
    ssize_t k = write(call.m.quit_efd, &one, sizeof(one));
    (void)k;
    return "OK\n";
}

constexpr Command kCommands[] = {
    {"RESET", "RESET", reset},
    {"EVENT", "EVENT plain|secure TYPE HEX [opt=value ...]", event},
    {"ERRNO", "ERRNO N", errno_next},
    {"NACK", "NACK N", nack},
    {"ON", "ON TYPE COUNT ACTION", on},
    {"LOOKUP", "LOOKUP FAULT", lookup},
    {"HOLD", "HOLD PID", hold},
    {"RECORDS", "RECORDS", records},
    {"CLIENTS", "CLIENTS", clients},
    {"WAIT", "WAIT N MS", wait_records},
    {"QUIT", "QUIT", quit},
};

}  // namespace

std::string Standin::Impl::execute(std::string_view line, std::unique_lock<std::mutex>& lock) {
    auto w = split(line);
    if (w.empty())
        return "ERR empty command\n";
    // Names match exactly and case-sensitively; a nullopt reply becomes the usage line, so a bare
    // 'HOLD' answers 'ERR usage: HOLD PID'.
    for (const Command& command : kCommands) {
        if (command.name != w[0])
            continue;
        Reply reply = command.run(Call{*this, line, w, lock});
        return reply ? *reply : "ERR usage: " + std::string(command.usage) + "\n";
    }
    return "ERR unknown command\n";
}

}  // namespace kmodule
