// Small helpers shared by the peer stand-ins and the tools that use them.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

// Fills *address for the local socket at path: false when the path is too
// long for sun_path.
bool local_address(const std::string& path, sockaddr_un* address);

// Waits until the peer of a local stream socket has read everything sent on
// fd (nothing unread is left on our side), so that the next send is a
// receive of its own. false on time-out or error.
bool wait_until_taken(int fd, int timeout_ms);

// The bytes with CR and LF shown as <CR> and <LF> and other control or
// non-ASCII bytes as <HH>.
std::string visible(std::string_view bytes);
