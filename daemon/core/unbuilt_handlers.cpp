// Placeholders for the handlers that are not built yet. Each row answers as
// an unsupported command (the echo and "\r\nERROR\r\n"); a handler leaves
// this file when it is built.
#include "daemon_log.h"
#include "handlers.h"

namespace {

int unbuilt_at_handler(const char* name) {
    LOGE("%s: handler not built\n", name);
    return -1;
}

}  // namespace

#define UNBUILT_AT_HANDLER(name)          \
    int name(char*, int) {                \
        return unbuilt_at_handler(#name); \
    }

UNBUILT_AT_HANDLER(dr_process_display_string_no)
UNBUILT_AT_HANDLER(dr_process_cimi)
UNBUILT_AT_HANDLER(dr_process_SUD_downmode)
UNBUILT_AT_HANDLER(dr_process_gmm)
UNBUILT_AT_HANDLER(dr_process_cgmm)
UNBUILT_AT_HANDLER(dr_process_gsn)
UNBUILT_AT_HANDLER(dr_process_swver)
UNBUILT_AT_HANDLER(dr_process_serialno)
UNBUILT_AT_HANDLER(dr_process_svc_information_read)
UNBUILT_AT_HANDLER(dr_process_wProtect)
UNBUILT_AT_HANDLER(dr_process_batgetlevel)
UNBUILT_AT_HANDLER(dr_process_fus)
UNBUILT_AT_HANDLER(dr_process_atz)
UNBUILT_AT_HANDLER(dr_process_devconinfo)
UNBUILT_AT_HANDLER(dr_process_size_check)
UNBUILT_AT_HANDLER(dr_process_inittest_no)
UNBUILT_AT_HANDLER(dr_process_reactive)
