// The URL-to-UID mapping record and its send over the plain channel.
#pragma once

#include <cstddef>
#include <cstdint>

// Inner channel type of a mapping record.
constexpr int32_t COMM_TYPE_UID_MAP = 4;

// Who the mapping is for, as the kernel module reads it.
constexpr int32_t ORIGIN_ACTIVITY = 8;
constexpr int32_t ORIGIN_DOWNLOAD = 2;
constexpr int32_t ORIGIN_MEDIA = 1;

constexpr size_t UID_MAP_URL_SIZE = 256;

// One mapping, the payload of a plain message of type COMM_TYPE_UID_MAP.
// Little-endian on the wire, the device's own order.
struct uid_mapping {
    int32_t uid;
    char url[UID_MAP_URL_SIZE];  // at most 254 characters, then zeros
    int32_t origin;
};
static_assert(sizeof(uid_mapping) == 264);
static_assert(offsetof(uid_mapping, uid) == 0);
static_assert(offsetof(uid_mapping, url) == 4);
static_assert(offsetof(uid_mapping, origin) == 260);

// Logs the registration line and sends one record for url (set the channel
// up first if needed). Nothing is reported back: a channel that cannot be set
// up is logged, a failed send is not.
void send_uid_mapping(const char* url, int32_t uid, int32_t origin);
