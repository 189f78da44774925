/*
 * Relays bytes between a serial line and the router: start opens a new pseudo-terminal pair,
 * start_on opens an existing terminal, and either sets the line raw at 115200 baud. Two threads
 * then share master_. take_typed turns typed bytes into echo and commands for the router, and
 * relay_daemon_sends writes the router's sends to the line. Both write through write_line's mutex,
 * and both poll in POLL_MS steps, so stop can set stopping_, join them and only then close the
 * descriptors.
 */
#include "serial_front.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

constexpr int POLL_MS = 100;

}  // namespace

bool SerialFront::start() {
    // Joins any running threads and closes the old descriptors before they are replaced.
    stop();
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    const char* name = nullptr;
    // Opening the terminal side needs grantpt and unlockpt to succeed, and ptsname gives its path.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
        close(master);
        return false;
    }
    int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) {
        if (terminal >= 0)
            close(terminal);
        close(master);
        return false;
    }
    cfmakeraw(&mode);
    cfsetspeed(&mode, B115200);
    tcsetattr(terminal, TCSANOW, &mode);
    // With a non-blocking master, a write to a line that nobody reads returns EAGAIN and waits in
    // write_line's poll, where stopping_ is checked.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    terminal_ = terminal;
    line_path_ = name;
    // stop() left this true, so the new threads would exit at once without this reset.
    stopping_ = false;
    typed_ = std::thread(&SerialFront::take_typed, this);
    sends_ = std::thread(&SerialFront::relay_daemon_sends, this);
    return true;
}

bool SerialFront::start_on(const std::string& terminal_path) {
    stop();
    int line = open(terminal_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios mode;
    if (line < 0 || tcgetattr(line, &mode) != 0) {
        if (line >= 0)
            close(line);
        return false;
    }
    cfmakeraw(&mode);
    // No modem lines to wait on, and the receiver on.
    mode.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&mode, B115200);
    tcsetattr(line, TCSANOW, &mode);
    master_ = line;
    line_path_ = terminal_path;
    stopping_ = false;
    typed_ = std::thread(&SerialFront::take_typed, this);
    sends_ = std::thread(&SerialFront::relay_daemon_sends, this);
    return true;
}

void SerialFront::stop() {
    stopping_ = true;
    if (typed_.joinable())
        typed_.join();
    if (sends_.joinable())
        sends_.join();
    if (terminal_ >= 0)
        close(terminal_);
    if (master_ >= 0)
        close(master_);
    terminal_ = -1;
    master_ = -1;
}

bool SerialFront::write_line(std::string_view bytes) {
    std::lock_guard<std::mutex> hold(write_lock_);
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        // A zero return, EAGAIN or EINTR waits for room and retries.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The line is full while nobody reads it: wait for room, not losing
        // a byte, until the front stops.
        pollfd p = {master_, POLLOUT, 0};
        poll(&p, 1, POLL_MS);
        if (stopping_)
            return false;
    }
    return true;
}

void SerialFront::take_typed() {
    SerialLine line;
    while (!stopping_) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, POLL_MS) != 1 || !(p.revents & POLLIN))
            continue;
        char typed[256];
        ssize_t n = read(master_, typed, sizeof(typed));
        if (n <= 0)
            continue;
        std::string echo;
        std::vector<std::string> commands;
        // line outlives each read, so a command typed across several reads is still joined.
        serial_line_take(&line, std::string_view(typed, static_cast<size_t>(n)), &echo, &commands);
        write_line(echo);
        for (const std::string& command : commands) router_.send_command(command);
    }
}

void SerialFront::relay_daemon_sends() {
    while (!stopping_) {
        if (std::optional<std::string> bytes = router_.next_send(POLL_MS))
            write_line(*bytes);
        else if (router_.peer_closed())
            poll(nullptr, 0, POLL_MS);  // the daemon has gone: nothing to wait on
    }
}
