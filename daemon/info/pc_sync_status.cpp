// The PC-sync application's answer files: its screen-lock and IT-policy
// answers, written after the broadcasts that ask for them.
#include "pc_sync_status.h"

#include <cstdio>
#include <cstring>

#include "daemon_log.h"

namespace {

constexpr char LOCK_STATUS_PATH[] = "/data/data/com.zyl.android.Lirn/lirn_lock_status.dat";
constexpr char LIMIT_STATUS_PATH[] = "/data/data/com.zyl.android.Lirn/lirn_limit_status.dat";

// Reads a status file written by the PC-sync application. At most
// length - 1 bytes are read, so the text always ends in a zero; count (when
// given) receives how many were read, or length for a file of length bytes
// or more, which matches none of the answers the caller knows.
int read_status_file(const char* path, char* buffer, int length, int* count, const char* name,
                     const char* file) {
    FILE* f = fopen(path, "re");
    if (!f)
        return 0;
    memset(buffer, 0, static_cast<size_t>(length));
    size_t n = 0;
    if (length > 1)
        n = fread(buffer, 1, static_cast<size_t>(length - 1), f);
    char more = 0;
    bool too_long = fread(&more, 1, 1, f) == 1;
    fclose(f);
    if (count)
        *count = too_long ? length : static_cast<int>(n);
    LOGD("[%s] %s %s read OK\n", name, file, buffer);
    return 1;
}

}  // namespace

int dr_process_get_lock_status(char* buffer, int length, int* count) {
    int ok = read_status_file(LOCK_STATUS_PATH, buffer, length, count, "dr_process_get_lock_status",
                              "lirn_lock_status.dat");
    if (!ok)
        LOGE("[dr_process_get_lock_status] lirn_lock_status.dat open failed for read\n");
    return ok;
}

int dr_process_get_itpoicy_lock_status(char* buffer, int length, int* count) {
    int ok = read_status_file(LIMIT_STATUS_PATH, buffer, length, count,
                              "dr_process_get_itpoicy_lock_status", "lirn_limit_status.dat");
    if (!ok)
        LOGD("[dr_process_get_itpoicy_lock_status] lirn_limit_status.dat open failed for read\n");
    return ok;
}
