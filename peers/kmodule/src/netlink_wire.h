// Netlink messages as the stand-in builds and reads them: native-order
// fields at offsets, attributes, the nlmsghdr + genlmsghdr head, and the
// constants of the generic netlink controller and of "OVREL_COMM".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmodule {

constexpr uint16_t kNlmsgError = 2;
constexpr uint16_t kGenlIdCtrl = 16;
constexpr uint8_t kCtrlCmdNewFamily = 1;
constexpr uint8_t kCtrlCmdGetFamily = 3;
constexpr uint16_t kAttrFamilyId = 1, kAttrFamilyName = 2, kAttrVersion = 3, kAttrHdrSize = 4,
                   kAttrMaxAttr = 5, kAttrOps = 6;
constexpr uint16_t kOpAttrId = 1, kOpAttrFlags = 2;
constexpr char kFamilyName[] = "OVREL_COMM";

// The module's genl commands (each also the type of the message's one
// attribute), and its inner types and sizes.
constexpr uint8_t kCmdPlain = 11, kCmdSecure = 12;
constexpr int32_t kTypeHandshake = 1;
constexpr uint32_t kMagicToChannel = 0xbeeff00d;
constexpr size_t kSecureEventLen = 352;
constexpr size_t kSecureEventPayload = 336;

void put16(std::vector<uint8_t>& m, size_t off, uint16_t v);
void put32(std::vector<uint8_t>& m, size_t off, uint32_t v);
uint16_t get16(const uint8_t* p);
uint32_t get32(const uint8_t* p);

// One attribute, padded to 4 bytes, at the end of m.
void append_attr(std::vector<uint8_t>& m, uint16_t type, const void* data, size_t len);
void append_u32_attr(std::vector<uint8_t>& m, uint16_t type, uint32_t v);

// nlmsghdr and genlmsghdr; nlmsg_len is filled in by finish().
std::vector<uint8_t> genl_message(uint16_t type, uint32_t seq, uint32_t pid, uint8_t cmd,
                                  uint8_t version);
void finish(std::vector<uint8_t>& m);

}  // namespace kmodule
