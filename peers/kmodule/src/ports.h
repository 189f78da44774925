// The channel's sockets as the stand-in knows them: each client's address,
// port id and keys, and port ids given out as the kernel does (the process
// id first, then the stand-in's own numbers 0xFFFFF000 downwards).
#pragma once

#include "keys.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <set>
#include <vector>

namespace kmodule {

constexpr uint32_t kFirstFallbackPort = 0xFFFFF000;

struct Client {
    sockaddr_un addr{};
    socklen_t addr_len = 0;
    uint32_t port = 0;
    uint32_t pid = 0;
    SessionKey session;
    // A message was lost because the client's queue stayed full: its next
    // receive fails with ENOBUFS, as a netlink socket's does.
    mutable bool overrun = false;
};

// The open sockets, the current one (the last that bound) and the port ids
// other sockets hold. Guarded by the stand-in's mutex.
struct Ports {
    std::vector<Client> clients;

    Client* find_port(uint32_t port);
    Client* find_addr(const sockaddr_un& a, socklen_t len);
    // The client at port when explicit_port, else the current one.
    Client* target(uint32_t port, bool explicit_port);

    // The port id for a bind of process pid asking for requested (0: any);
    // err is EADDRINUSE when the requested one is taken.
    uint32_t alloc(uint32_t pid, uint32_t requested, uint32_t& err);
    // A bound client: replaces the one at the same address, becomes current.
    void bind(const Client& c);
    // A closed client: the current one becomes the last still open.
    void close(Client* c);

    // Port id pid is held by a socket the stand-in does not see.
    void hold(uint32_t pid) { held.insert(pid); }
    void release_held() { held.clear(); }

   private:
    uint32_t current = 0;
    bool have_current = false;
    uint32_t rover = kFirstFallbackPort;
    std::set<uint32_t> held;
};

}  // namespace kmodule
