// What the daemon should send for a command, worked out independently of
// the dispatcher: the table lookup by hand, and the replies a scripted
// handler leads to. Shared by the dispatch and router chunk targets, with
// the handler doubles that the script drives.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "at_table.h"
#include "dispatch.h"
#include "fuzz_input.h"
#include "handlers.h"

namespace model {

// The handler doubles: append text (append) or return result as it is.
struct Script {
    bool append = true;
    std::string text;
    int result = 0;
    int calls = 0;
};
inline Script script;

inline int scripted(char* buffer, int length) {
    ++script.calls;
    if (!script.append)
        return script.result;
    return at_reply_append(buffer, length, script.text.data(),
                           static_cast<int>(script.text.size()));
}

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool same_ignoring_case(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Lookup: leading CR LF pairs skipped (counted in *skipped), then the first
// row whose command begins the rest (the rest holds n - skipped bytes).
inline int find_row(const char* text, int n, int* skipped) {
    int s = 0;
    while (text[s] == '\r' && text[s + 1] == '\n') s += 2;
    *skipped = s;
    for (int row = 0; row < AT_COMMAND_COUNT; ++row) {
        const AtCommandEntry& e = at_command_table[row];
        if (n - s >= e.command_length && same_ignoring_case(text + s, e.command, e.command_length))
            return row;
    }
    return -1;
}

// Sends of process_at_command for chunk (its n bytes with no zero byte among
// them) and the row, with the script as it stands.
inline std::vector<std::string> dispatch_sends(const std::string& chunk, int row) {
    const AtCommandEntry& e = at_command_table[row];
    int n = static_cast<int>(chunk.size());
    if (n == 1)
        return {};
    std::string reply = chunk;
    int r = -1;
    bool match =
        n >= e.command_length && same_ignoring_case(chunk.data(), e.command, e.command_length);
    std::string prefix = e.response_prefix;
    if (match && n + static_cast<int>(prefix.size()) <= AT_REPLY_MAX) {
        reply += prefix;
        int length = static_cast<int>(reply.size());
        if (e.handler == noop_at_handler) {
            r = 0;  // a forwarded row's handler adds nothing
        } else if (script.append) {
            if (length + static_cast<int>(script.text.size()) <= AT_REPLY_MAX) {
                reply += script.text;
                r = static_cast<int>(reply.size());
            }
        } else {
            r = script.result;
        }
    }
    if (r > AT_REPLY_MAX)
        r = -1;
    const std::string ok = AT_REPLY_OK, error = AT_REPLY_ERROR;
    if (r > 0) {
        reply.resize(static_cast<size_t>(r), '\0');  // past the text, the buffer's zero bytes
        return {reply, ok};
    }
    if (r == 0)
        return {ok};
    if (n <= AT_REPLY_MAX - AT_REPLY_ERROR_LEN)
        return {chunk + error};
    return {error};
}

// Every packet waiting on a packet socket.
inline std::vector<std::string> drain(int fd) {
    std::vector<std::string> out;
    static char packet[3 * AT_REPLY_MAX];
    for (;;) {
        ssize_t n = recv(fd, packet, sizeof(packet), MSG_DONTWAIT);
        if (n < 0)
            return out;
        out.emplace_back(packet, static_cast<size_t>(n));
    }
}

}  // namespace model

#define FUZZ_SCRIPTED(name)                     \
    int name(char* buffer, int length) {        \
        return model::scripted(buffer, length); \
    }
TRAMIX_AT_HANDLERS(FUZZ_SCRIPTED)
