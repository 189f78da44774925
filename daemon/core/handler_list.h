// The handlers of the command table, one line each: the only list of them.
// BUILT(name) is a handler with its own file in daemon/control or
// daemon/info; UNBUILT(name) is answered as unsupported by
// unbuilt_handlers.cpp until its file is written. Declarations
// (handlers.h), the placeholders and the dispatch test's doubles all expand
// this list, so building a handler moves its line from UNBUILT to BUILT.
#pragma once

#define TRAMIX_AT_HANDLERS(BUILT, UNBUILT) \
    BUILT(dr_process_display_string_no)    \
    BUILT(dr_process_cimi)                 \
    BUILT(dr_process_SUD_downmode)         \
    BUILT(dr_process_gmm)                  \
    BUILT(dr_process_cgmm)                 \
    BUILT(dr_process_gsn)                  \
    BUILT(dr_process_swver)                \
    BUILT(dr_process_serialno)             \
    BUILT(dr_process_svc_information_read) \
    BUILT(dr_process_wProtect)             \
    BUILT(dr_process_batgetlevel)          \
    BUILT(dr_process_fus)                  \
    BUILT(dr_process_atz)                  \
    BUILT(dr_process_devconinfo)           \
    BUILT(dr_process_size_check)           \
    BUILT(dr_process_inittest_no)          \
    BUILT(dr_process_reactive)
