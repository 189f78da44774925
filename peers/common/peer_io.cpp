/*
 * Two helpers: visible escapes bytes for log lines, and local_address builds a filesystem socket
 * address.
 */
#include "peer_io.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

std::string visible(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\n') {
            out += "<LF>";
        } else if (c < 32 || c >= 127) {
            // For example, byte 0x1B becomes <1B>.
            char hex[8];
            snprintf(hex, sizeof(hex), "<%02X>", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool local_address(const std::string& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    // The path and its zero must fit, so a 108-byte sun_path takes at most 107 characters.
    if (path.size() >= sizeof(address->sun_path))
        return false;
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}
