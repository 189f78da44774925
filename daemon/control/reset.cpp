// "ATZ": the reset, refused while the wireless PC-sync connection is active.
#include <fcntl.h>
#include <unistd.h>

#include "daemon_log.h"
#include "handlers.h"
#include "probes.h"

namespace {

// Relative to the working directory "/".
constexpr char LIRNWIFI_MARKER_PATH[] = "data/data/com.zyl.android.app.lirnwifi/lirnwifi.dat";

}  // namespace

int dr_process_atz(char* /*buffer*/, int /*length*/) {
    LOGD("ATZ Request\n");
    int fd = open(LIRNWIFI_MARKER_PATH, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LOGE("Error opening file %s\n", LIRNWIFI_MARKER_PATH);
        // No lock-status question to the PC-sync application is outstanding.
        phone_lock_status_checking = 0;
        return 0;
    }
    LOGD("Opened file %s\n", LIRNWIFI_MARKER_PATH);
    LOGD("LIRNWIFI is connected\n");
    close(fd);
    return -1;
}
