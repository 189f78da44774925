// The generic netlink controller: the family lookup of "OVREL_COMM", laid
// out as the kernel's controller replies, and its faults (LOOKUP).
#include "standin_impl.h"
#include "text_args.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kmodule {

// Answers a generic netlink controller request from client c by walking its attributes for a
// family name, then replying with an error, a family description or one of the lookup faults a
// test set. The fault is consumed here, so it affects exactly one lookup. request is assumed to
// hold at least 20 bytes, which on_datagram checks before calling.
void Standin::Impl::on_lookup(Client& c, const std::vector<uint8_t>& request) {
    uint32_t seq = get32(request.data() + 8);
    std::string name;
    // The header's nlmsg_len, capped at the bytes actually received, so a header claiming more
    // than arrived cannot send the attribute walk past the vector.
    size_t len = std::min<size_t>(get32(request.data()), request.size());
    if (request[16] == kCtrlCmdGetFamily) {
        // Attributes start after the 16-byte nlmsghdr and the 4-byte genlmsghdr, and each needs at
        // least its own 4-byte header.
        for (size_t off = 20; off + 4 <= len;) {
            uint16_t alen = get16(request.data() + off);
            // A length under 4 would never advance the walk, and one past len would overrun the
            // message; either ends the walk.
            if (alen < 4 || off + alen > len)
                break;
            if (get16(request.data() + off + 2) == kAttrFamilyName) {
                const char* s = reinterpret_cast<const char*>(request.data() + off + 4);
                name.assign(s, strnlen(s, alen - 4));
            }
            // Lengths are rounded up to 4: a name attribute of length 15 (4 + 11 bytes) advances
            // 16.
            off += (alen + 3u) & ~3u;
        }
    }
    std::string fault;
    // The swap takes the fault and clears it, so a lookup fault applies to the next lookup only.
    fault.swap(faults.lookup_fault);
    uint32_t pid = c.port;
    long long v = 0;
    // A "pid=N" fault puts N in the reply's port id field instead of the client's port.
    if (fault.rfind("pid=", 0) == 0 && parse_num(std::string_view(fault).substr(4), v))
        pid = static_cast<uint32_t>(v);
    // An absent name (not a GETFAMILY request, or no name attribute) also counts as unknown and
    // gets ENOENT.
    bool unknown = name != kFamilyName || fault == "unknown";
    if (unknown || fault == "error") {
        // As the kernel acknowledges a failed request: the error and the request.
        std::vector<uint8_t> m = genl_message(kNlmsgError, seq, pid, 0, 0);
        m.resize(16);
        int32_t err = unknown ? -ENOENT : -EINVAL;
        // The error reply is the 16-byte header, the 4-byte negative errno, then the request's
        // first len bytes.
        m.resize(20);
        memcpy(m.data() + 16, &err, 4);
        m.insert(m.end(), request.begin(), request.begin() + static_cast<long>(len));
        finish(m);
        send_data(c, m);
        return;
    }
    if (fault == "silent")  // the lookup is never answered
        return;
    if (fault == "errno") {  // the lookup's receive fails
        send_raw(c, kOpErrno, ENOBUFS, 0, {});
        return;
    }
    if (fault == "tiny") {
        send_data(c, std::vector<uint8_t>(12, 0));
        return;
    }
    std::vector<uint8_t> m = genl_message(kGenlIdCtrl, seq, pid, kCtrlCmdNewFamily, 2);
    size_t name_off = m.size();
    // sizeof counts the trailing NUL, so the name goes out NUL-terminated as 11 bytes.
    append_attr(m, kAttrFamilyName, kFamilyName, sizeof(kFamilyName));
    uint16_t id = kFamilyId;
    // With "wrongtype" the id travels under the name attribute's type, so the reply has no family
    // id attribute.
    append_attr(m, fault == "wrongtype" ? kAttrFamilyName : kAttrFamilyId, &id, 2);
    append_u32_attr(m, kAttrVersion, 1);
    append_u32_attr(m, kAttrHdrSize, 0);
    append_u32_attr(m, kAttrMaxAttr, kCmdSecure);
    std::vector<uint8_t> ops;
    uint8_t cmds[] = {kCmdPlain, kCmdSecure};
    // Each op is a nested attribute, numbered 1 and 2, holding the command id and zero flags.
    for (size_t i = 0; i < 2; ++i) {
        std::vector<uint8_t> op;
        append_u32_attr(op, kOpAttrId, cmds[i]);
        append_u32_attr(op, kOpAttrFlags, 0);
        append_attr(ops, static_cast<uint16_t>(i + 1), op.data(), op.size());
    }
    append_attr(m, kAttrOps, ops.data(), ops.size());
    finish(m);
    // Both faults apply after finish: "walk" makes the name attribute claim more bytes than
    // follow, and "short" makes nlmsg_len claim 8 bytes more than are sent.
    if (fault == "walk")
        put16(m, name_off, 250);  // runs past the reply
    if (fault == "short")
        put32(m, 0, static_cast<uint32_t>(m.size() + 8));
    send_data(c, m);
}

}  // namespace kmodule
