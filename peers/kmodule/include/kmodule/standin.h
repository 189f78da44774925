// Kernel module stand-in: plays the generic netlink controller and the
// "OVREL_COMM" module for the kernel channel, reached through the netlink
// redirector (<kmodule/redirect_frame.h>).
// Tests drive it through command lines (see docs/kchannel.md), in process
// through Standin::command or from another process through its control
// socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kmodule {

// Family id the stand-in gives "OVREL_COMM".
constexpr uint16_t kFamilyId = 33;

// A wait of the wait_* functions below without a bound: until the event, or
// until the stand-in stops.
constexpr int kNoLimit = -1;

// One message the module received.
struct Record {
    bool secure = false;
    uint32_t port = 0;
    int32_t type = 0;
    uint32_t seq = 0;              // secure only
    uint32_t magic = 0;            // secure only
    std::vector<uint8_t> payload;  // after the type (plain) or the 12-byte header (secure)
    std::vector<uint8_t> wire;     // the netlink message as it arrived
};

class Standin {
   public:
    // Listens for the channel on socket_path and, when control_path is not
    // empty, for controllers on control_path. Both are created afresh.
    explicit Standin(std::string socket_path, std::string control_path = {});
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // True when both sockets listen.
    bool ok() const;
    const std::string& socket_path() const;

    // One command line; returns the reply lines (the last is "OK...", "ERR..."
    // or "END").
    std::string command(std::string_view line);

    std::vector<Record> records();
    // Every DATA message received, lookups included, in order.
    std::vector<std::vector<uint8_t>> wire();
    // Waits (at most ms, or kNoLimit) until n records exist; returns the
    // count. A message the redirector has sent is handled when its send returns, so
    // these waits matter only for messages sent on another thread.
    size_t wait_records(size_t n, int ms);
    // Waits (at most ms, or kNoLimit) until n messages were received; returns
    // the count.
    size_t wait_wire(size_t n, int ms);
    // Waits (at most ms, or kNoLimit) until at most n sockets are open;
    // returns the count.
    size_t wait_clients_at_most(size_t n, int ms);
    // Draws the module's next key pair now, in the caller's thread, unless
    // one is ready; true when one is (the next handshake then does no
    // arithmetic before its reply).
    bool draw_key_pair();
    // Descriptor that becomes readable after a QUIT command.
    int quit_fd() const;

    struct Impl;

   private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kmodule
