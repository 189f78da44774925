// The stand-in's inside, shared by its files, one concern each:
//   standin.cpp     the public class, its threads and sockets, the datagram
//                   framing to and from the redirector
//   ports.cpp       the clients and their port ids
//   controller.cpp  the generic netlink controller's family lookup
//   module.cpp      the "OVREL_COMM" module: records, handshake, events, rules
//   keys.cpp        key pairs drawn ahead and the key agreement
//   cipher.cpp      AES-256-CBC
//   commands.cpp    the control language, a table of commands
//   netlink_wire.cpp, text_args.cpp  message and word helpers
// Impl owns one part per concern (Ports, Faults, KeyPool, the records) and
// guards them all with its one mutex, mu; the sockets and threads are set up
// before the threads start. KeyPool's own mutex guards the pair drawn ahead
// alone: taken with mu held or without it, never around it.
#pragma once

#include "keys.h"
#include "netlink_wire.h"
#include "ports.h"

#include <kmodule/standin.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kmodule {

// Datagram operations between the redirector and the stand-in.
constexpr uint32_t kOpBind = 1, kOpData = 2, kOpErrno = 3, kOpClose = 4;
// The stand-in's own marker, sent to itself: every datagram queued before it
// has been handled when it comes out of the queue.
constexpr uint32_t kOpBarrier = 5;

// ON TYPE COUNT ACTION.
struct Rule {
    int32_t type;
    int remaining;  // 0: every time
    std::string action;
};

// Faults a test asked for: rules on the module's messages, and the next
// family lookup's wrong answer.
struct Faults {
    std::vector<Rule> rules;
    std::string lookup_fault;

    void clear() {
        rules.clear();
        lookup_fault.clear();
    }
};

// EVENT's options; -1: as the module sends it.
struct EventOptions {
    long long pid = -1, len = -1, size = -1, cmd = -1, cut = -1;
    uint32_t magic = kMagicToChannel;
    long long word0 = -1;
};

struct Standin::Impl {
    // --- sockets and threads (standin.cpp) ---------------------------------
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

    Ports ports;
    std::vector<Record> recs;
    std::vector<std::vector<uint8_t>> wires;
    Faults faults;
    uint32_t event_count = 0;  // the last secure event's first word
    KeyPool keys;

    void send_raw(const Client& c, uint32_t op, uint32_t a0, uint32_t a1,
                  const std::vector<uint8_t>& data);
    void send_data(const Client& c, const std::vector<uint8_t>& m);
    void on_datagram(const uint8_t* buf, size_t n, const sockaddr_un& from, socklen_t from_len);
    // Waits until the net thread has handled every datagram queued so far.
    void drain_queue(std::unique_lock<std::mutex>& lock);
    void net_loop();
    void ctl_loop(Standin* self);

    // --- the controller (controller.cpp) -----------------------------------
    void on_lookup(Client& c, const std::vector<uint8_t>& request);

    // --- the module (module.cpp) -------------------------------------------
    void on_module_message(uint32_t port, const std::vector<uint8_t>& m,
                           std::unique_lock<std::mutex>& lock);
    void handshake(uint32_t port, const std::vector<uint8_t>& payload);
    // A channel message with the given body, as the module sends it.
    void send_body(const Client& c, uint8_t cmd, const std::vector<uint8_t>& body,
                   const EventOptions& o);
    // One event; "OK\n" or "ERR ...\n".
    std::string send_event(Client& c, bool secure, int32_t type,
                           const std::vector<uint8_t>& payload, const EventOptions& o);
    // An NLMSG_ERROR message with error -n.
    void send_nack(const Client& c, long long n);

    // --- the control language (commands.cpp) -------------------------------
    std::string execute(std::string_view line, std::unique_lock<std::mutex>& lock);
};

}  // namespace kmodule
