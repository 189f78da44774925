// Placeholder of the service-application link until it is built: forwarded
// commands are logged and dropped, with no reply to the router.
#include "daemon_log.h"
#include "service_link.h"

std::atomic<int> drs_launched{0};

void dr_drs_launch() {}

void dr_drs_write(char* buffer, int length) {
    LOGE("service link not built: dropping forwarded command (%d) %s\n", length, buffer);
}
