/*
 * Holds the bound clients, searched linearly by port or by address, gives out port ids, and tracks
 * the current client that commands without a port use. bind and close keep the current port up to
 * date. Pointers returned by the finders point into the vector, so a push_back in bind or an erase
 * in close invalidates them.
 */
#include "ports.h"

#include <cerrno>
#include <cstring>

namespace kmodule {

Client* Ports::find_port(uint32_t port) {
    for (auto& c : clients)
        if (c.port == port)
            return &c;
    return nullptr;
}

Client* Ports::find_addr(const sockaddr_un& a, socklen_t len) {
    for (auto& c : clients)
        if (c.addr_len == len && memcmp(&c.addr, &a, len) == 0)
            return &c;
    return nullptr;
}

Client* Ports::target(uint32_t port, bool explicit_port) {
    if (explicit_port)
        return find_port(port);
    return have_current ? find_port(current) : nullptr;
}

uint32_t Ports::alloc(uint32_t pid, uint32_t requested, uint32_t& err) {
    auto used = [&](uint32_t v) { return held.count(v) || find_port(v) != nullptr; };
    err = 0;
    if (requested) {
        // A taken port is still returned, with err set; on_datagram binds only when err is 0.
        if (used(requested))
            err = EADDRINUSE;
        return requested;
    }
    if (!used(pid))
        return pid;
    for (;;) {
        // rover counts down from 0xFFFFF000 and resets there once it falls below 0x80000000,
        // skipping held ports and client ports.
        uint32_t v = rover--;
        if (rover < 0x80000000u)
            rover = kFirstFallbackPort;
        if (!used(v))
            return v;
    }
}

void Ports::bind(const Client& c) {
    if (Client* old = find_addr(c.addr, c.addr_len))
        *old = c;
    else
        clients.push_back(c);
    current = c.port;
    have_current = true;
}

void Ports::close(Client* c) {
    uint32_t port = c->port;
    // The index comes from pointer arithmetic, so c must point into clients.
    clients.erase(clients.begin() + (c - clients.data()));
    if (have_current && current == port) {
        have_current = !clients.empty();
        if (have_current)
            current = clients.back().port;
    }
}

}  // namespace kmodule
