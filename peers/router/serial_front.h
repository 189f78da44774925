// A serial front of the router stand-in: a pseudo-terminal pair whose
// terminal side is the line a user opens (picocom, chat, python-serial).
// Typed bytes become commands (serial_line.h), each sent to the daemon as
// one chunk; every byte the daemon sends is written to the line unchanged.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "router_standin.h"
#include "serial_line.h"

class SerialFront {
   public:
    explicit SerialFront(RouterStandIn& router) : router_(router) {}
    SerialFront(const SerialFront&) = delete;
    SerialFront& operator=(const SerialFront&) = delete;
    ~SerialFront() { stop(); }

    // Opens the pair, sets the line raw (no echo or translation by the
    // terminal layer: the front echoes, the daemon's bytes pass as they are)
    // and starts relaying. false when it cannot.
    bool start();
    // The same front on a terminal that exists already (a serial port, e.g.
    // a virtual machine's console port joined to a line of its host): set
    // raw, read and written directly. false when it cannot be opened.
    bool start_on(const std::string& terminal_path);
    void stop();
    // The terminal's path, e.g. /dev/pts/3.
    const std::string& line_path() const { return line_path_; }

   private:
    void take_typed();
    void relay_daemon_sends();
    bool write_line(std::string_view bytes);

    RouterStandIn& router_;
    // The side the front reads and writes: the pair's master, or the terminal
    // given to start_on.
    int master_ = -1;
    // Kept open so the line stays set up while no user has it open, and the
    // front never sees a hang-up between two users.
    int terminal_ = -1;
    std::string line_path_;
    std::atomic<bool> stopping_{false};
    std::mutex write_lock_;
    std::thread typed_;
    std::thread sends_;
};
