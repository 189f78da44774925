#include "start_up.h"

#include <cutils/properties.h>
#include <platform/libc_extras.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "daemon_log.h"
#include "router_link.h"

unsigned char debug_level = 0;

void term_signal_handler(int /*signo*/) {
    LOGD("Term signal received\n");
    exit(0);
}

void init_debug_level() {
    char product_ship[PROPERTY_VALUE_MAX] = {};
    property_get("ro.product_ship", product_ship, "false");
    if (strncmp(product_ship, "true", 4) == 0) {
        debug_level = 0;
        return;
    }

    char level[PROPERTY_VALUE_MAX] = {};
    property_get("ro.debug_level", level, "0x4f4c");
    if (strncmp(level, "0x4f4c", 6) == 0) {
        debug_level = 0;
    } else if (strncmp(level, "0x494d", 6) == 0) {
        debug_level = 1;
    } else if (strncmp(level, "0x4948", 6) == 0) {
        debug_level = 2;
    } else {
        debug_level = 0;
    }
}

namespace {

// BSD semantics: the handler stays installed and interrupted calls restart.
void install_term_handler(int signo) {
    struct sigaction sa = {};
    sa.sa_handler = term_signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
}

// Becomes the system user and keeps only the daemon's capabilities. The
// results are not examined: the daemon goes on with whatever rights it has.
void switch_user() {
    prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    if (setuid(TRAMIX_SYSTEM_UID) != 0) {
        // not examined, as above
    }

    __user_cap_header_struct header = {};
    header.version = _LINUX_CAPABILITY_VERSION_1;
    header.pid = 0;
    __user_cap_data_struct data = {};
    data.effective = TRAMIX_CAPABILITY_MASK;
    data.permitted = TRAMIX_CAPABILITY_MASK;
    data.inheritable = 0;
    capset(&header, &data);
}

}  // namespace

int tramix_main() {
    LOGD("Main entered\n");
    install_term_handler(SIGTERM);
    install_term_handler(SIGINT);
    install_term_handler(SIGQUIT);

    LOGD("%s\n", "switchUser");
    switch_user();

    init_debug_level();
    connect_dr_socket();
    return 0;
}
