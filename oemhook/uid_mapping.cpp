// Builds the mapping record and sends it as one plain message. The channel
// is set up by the first registration and reused afterwards; its own lock
// keeps the records of concurrent registrations whole and apart.
#include "uid_mapping.h"

#include <kchannel/comm.h>

#include <cstdio>

#include "oem_log.h"

static_assert(sizeof(uid_mapping) <= PLAIN_PAYLOAD_MAX);

void send_uid_mapping(const char* url, int32_t uid, int32_t origin) {
    uid_mapping record = {};
    // 255 bytes at most: 254 characters and the zero; the rest stays zero.
    snprintf(record.url, UID_MAP_URL_SIZE - 1, "%s", url);
    record.uid = uid;
    record.origin = origin;
    OEM_LOGI(">>>>>>url %s uid %d origin 0x%x<<<<<", url, uid, static_cast<unsigned>(origin));
    if (comm_init_unsec() != 0) {
        OEM_LOGE("Could not send uid map");
        return;
    }
    comm_send_plain(COMM_TYPE_UID_MAP, &record, sizeof(record));
}
