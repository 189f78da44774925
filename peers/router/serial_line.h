// The data router's part on a serial line: the bytes typed on the line are
// collected into commands the way a modem with echo on takes them.
// - Every byte taken into the command is echoed as typed.
// - Backspace (BS or DEL) takes back the last byte and echoes "\b \b"; on an
//   empty line it does nothing.
// - A carriage return ends the command: it is echoed as CR LF, so the reply
//   starts on a line of its own, and the command goes out with its CR. An
//   empty line sends nothing.
// - A line feed right after a carriage return is ignored (CR LF line ends);
//   a bare line feed ends the command like a carriage return, and the
//   command goes out with a CR, the end the daemon's commands carry.
// - A command takes at most SERIAL_COMMAND_MAX bytes with its CR (the
//   daemon's largest receive); further bytes before the end of the line are
//   dropped and not echoed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr size_t SERIAL_COMMAND_MAX = 4096;

struct SerialLine {
    std::string command;    // typed so far, without the line end
    bool after_cr = false;  // the last byte was a carriage return
};

// Takes typed bytes: appends what to echo to *echo and every completed
// command, CR included, to *commands.
void serial_line_take(SerialLine* line, std::string_view typed, std::string* echo,
                      std::vector<std::string>* commands);
