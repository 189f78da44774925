// The handlers of the command table, one line each: the only list of them.
// Each has its own file in daemon/control or daemon/info; the declarations
// (handlers.h) and the dispatch test's doubles expand this list, so a new
// handler touches this list and its own file.
#pragma once

#define TRAMIX_AT_HANDLERS(X)          \
    X(dr_process_display_string_no)    \
    X(dr_process_cimi)                 \
    X(dr_process_SUD_downmode)         \
    X(dr_process_gmm)                  \
    X(dr_process_cgmm)                 \
    X(dr_process_gsn)                  \
    X(dr_process_swver)                \
    X(dr_process_serialno)             \
    X(dr_process_svc_information_read) \
    X(dr_process_wProtect)             \
    X(dr_process_batgetlevel)          \
    X(dr_process_fus)                  \
    X(dr_process_atz)                  \
    X(dr_process_devconinfo)           \
    X(dr_process_size_check)           \
    X(dr_process_inittest_no)          \
    X(dr_process_reactive)
