// Small helpers shared by the peer stand-ins and the tools that use them.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

// Fills *address for the local socket at path: false when the path is too
// long for sun_path.
bool local_address(const std::string& path, sockaddr_un* address);

// The bytes with CR and LF shown as <CR> and <LF> and other control or
// non-ASCII bytes as <HH>.
std::string visible(std::string_view bytes);
