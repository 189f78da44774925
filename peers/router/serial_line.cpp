/*
 * Turns typed bytes into echo text and finished commands, keeping the partial command and the
 * last-byte-was-CR flag in SerialLine between calls.
 */
#include "serial_line.h"

namespace {

void end_command(SerialLine* line, std::string* echo, std::vector<std::string>* commands) {
    *echo += "\r\n";
    if (!line->command.empty())
        commands->push_back(line->command + '\r');
    line->command.clear();
}

}  // namespace

void serial_line_take(SerialLine* line, std::string_view typed, std::string* echo,
                      std::vector<std::string>* commands) {
    for (char c : typed) {
        bool after_cr = line->after_cr;
        // For "\r\n" the LF sees after_cr true and ends nothing, giving one command, while "\n\n"
        // ends the line twice.
        line->after_cr = c == '\r';
        switch (c) {
            case '\r':
                end_command(line, echo, commands);
                break;
            case '\n':
                if (!after_cr)
                    end_command(line, echo, commands);
                break;
            case '\b':
            case '\x7f':
                if (!line->command.empty()) {
                    line->command.pop_back();
                    *echo += "\b \b";
                }
                break;
            default:
                // The +1 keeps room for the CR that end_command appends, so at most 4095 typed
                // bytes are kept.
                if (line->command.size() + 1 < SERIAL_COMMAND_MAX) {
                    line->command += c;
                    *echo += c;
                }
                break;
        }
    }
}
