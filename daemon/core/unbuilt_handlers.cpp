// Placeholders for the handlers of handler_list.h that are not built yet.
// Each answers as an unsupported command (the echo and "\r\nERROR\r\n").
#include "daemon_log.h"
#include "handlers.h"

namespace {

[[maybe_unused]] int unbuilt_at_handler(const char* name) {
    LOGE("%s: handler not built\n", name);
    return -1;
}

}  // namespace

#define TRAMIX_BUILT_ELSEWHERE(name)
#define TRAMIX_UNBUILT_AT_HANDLER(name)   \
    int name(char*, int) {                \
        return unbuilt_at_handler(#name); \
    }
TRAMIX_AT_HANDLERS(TRAMIX_BUILT_ELSEWHERE, TRAMIX_UNBUILT_AT_HANDLER)
