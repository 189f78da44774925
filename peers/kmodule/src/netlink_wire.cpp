/*
 * Builds and reads netlink message bytes in host byte order. genl_message lays out the 20-byte
 * head with its length field zero, append_attr adds 4-byte-aligned attributes, and finish must run
 * after the last change in size to write the total length into the first four bytes.
 */
#include "netlink_wire.h"

#include <cstring>

namespace kmodule {

// These helpers use memcpy so any offset works regardless of alignment. The caller must make sure
// the field lies inside m.
void put16(std::vector<uint8_t>& m, size_t off, uint16_t v) {
    memcpy(m.data() + off, &v, 2);
}
void put32(std::vector<uint8_t>& m, size_t off, uint32_t v) {
    memcpy(m.data() + off, &v, 4);
}
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void append_attr(std::vector<uint8_t>& m, uint16_t type, const void* data, size_t len) {
    size_t off = m.size();
    // Space is rounded up to 4 while the length field holds the unpadded size. An 11-byte value
    // takes 16 bytes, and its length field reads 15.
    m.resize(off + ((4 + len + 3) & ~size_t{3}), 0);
    put16(m, off, static_cast<uint16_t>(4 + len));
    put16(m, off + 2, type);
    if (len)
        memcpy(m.data() + off + 4, data, len);
}

void append_u32_attr(std::vector<uint8_t>& m, uint16_t type, uint32_t v) {
    append_attr(m, type, &v, 4);
}

std::vector<uint8_t> genl_message(uint16_t type, uint32_t seq, uint32_t pid, uint8_t cmd,
                                  uint8_t version) {
    std::vector<uint8_t> m(20, 0);
    put16(m, 4, type);
    put32(m, 8, seq);
    put32(m, 12, pid);
    m[16] = cmd;
    m[17] = version;
    return m;
}

void finish(std::vector<uint8_t>& m) {
    put32(m, 0, static_cast<uint32_t>(m.size()));
}

}  // namespace kmodule
