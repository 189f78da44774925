// The OVREL_COMM kernel module as the guest's tests see it: its debugfs
// control files, its records parsed, and unloading and loading it again.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace guest {

inline const std::string kDir = "/sys/kernel/debug/ovrel_comm/";

// One command to the module: 0, or the negated errno the write failed with.
inline int control(const std::string& line) {
    int fd = open((kDir + "control").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    ssize_t n = write(fd, line.data(), line.size());
    int err = n < 0 ? -errno : 0;
    close(fd);
    return err;
}

inline std::vector<std::string> lines(const std::string& file) {
    std::ifstream in(kDir + file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

inline std::string hex(const void* data, size_t n) {
    static const char d[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}
inline std::string hex(const std::string& s) {
    return hex(s.data(), s.size());
}
inline std::string hex(const std::vector<uint8_t>& b) {
    return hex(b.data(), b.size());
}

// The bytes of a hex text as the control files print it ("-" for none).
inline std::vector<uint8_t> unhex(const std::string& h) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < h.size() && h != "-"; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

// A record or event payload built field by field, little-endian unless the
// name says otherwise; every byte not set is zero.
struct Bytes {
    explicit Bytes(size_t n) : b(n, 0) {}
    Bytes& u8(size_t at, uint32_t v) {
        b.at(at) = static_cast<uint8_t>(v);
        return *this;
    }
    Bytes& u16(size_t at, uint32_t v) { return u8(at, v).u8(at + 1, v >> 8); }
    Bytes& be16(size_t at, uint32_t v) { return u8(at, v >> 8).u8(at + 1, v); }
    Bytes& i32(size_t at, uint32_t v) { return u16(at, v).u16(at + 2, v >> 16); }
    Bytes& i64(size_t at, uint64_t v) {
        return i32(at, static_cast<uint32_t>(v)).i32(at + 4, static_cast<uint32_t>(v >> 32));
    }
    Bytes& text(size_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) u8(at + i, static_cast<uint8_t>(s[i]));
        return *this;
    }
    std::string hex() const { return guest::hex(b); }
    std::vector<uint8_t> b;
};

// A REC line: "REC i plain|secure port= pid= type= seq= magic=0x len= HEX s0= s1= hdr=".
struct Record {
    bool secure = false;
    uint32_t port = 0;
    int pid = 0;
    int32_t type = 0;
    uint32_t seq = 0, magic = 0, len = 0;
    std::string payload, s0, s1;  // hex, "-" for none
    // The netlink and generic netlink headers as the kernel passed them (hex).
    std::string header;
};

inline std::string field(std::istringstream& in, const char* key) {
    std::string w;
    in >> w;
    size_t k = strlen(key);
    return w.compare(0, k, key) == 0 ? w.substr(k) : std::string();
}

inline std::vector<Record> records() {
    std::vector<Record> out;
    for (const auto& l : lines("records")) {
        std::istringstream in(l);
        std::string rec, index, kind;
        in >> rec >> index >> kind;
        Record r;
        r.secure = kind == "secure";
        r.port = static_cast<uint32_t>(std::stoul(field(in, "port=")));
        r.pid = std::stoi(field(in, "pid="));
        r.type = std::stoi(field(in, "type="));
        r.seq = static_cast<uint32_t>(std::stoul(field(in, "seq=")));
        r.magic = static_cast<uint32_t>(std::stoul(field(in, "magic=0x"), nullptr, 16));
        r.len = static_cast<uint32_t>(std::stoul(field(in, "len=")));
        in >> r.payload;
        r.s0 = field(in, "s0=");
        r.s1 = field(in, "s1=");
        r.header = field(in, "hdr=");
        out.push_back(r);
    }
    return out;
}

inline const char* kModuleName = "ovrel_comm";

// The module file the guest loaded, named by the guest's init.
inline const char* module_path() {
    return getenv("OVREL_MODULE_PATH");
}

inline int unload() {
    return syscall(SYS_delete_module, kModuleName, O_NONBLOCK) == 0 ? 0 : -errno;
}

inline int load() {
    int fd = open(module_path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    int rc = syscall(SYS_finit_module, fd, "", 0) == 0 ? 0 : -errno;
    close(fd);
    return rc;
}

inline bool loaded() {
    return access((kDir + "control").c_str(), W_OK) == 0;
}

}  // namespace guest
