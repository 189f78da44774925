// Every handler named by the command table.
#pragma once

#include "at_handler.h"
#include "handler_list.h"

// Forwarded rows: adds nothing and returns 0.
int noop_at_handler(char* buffer, int length);

#define TRAMIX_DECLARE_AT_HANDLER(name) int name(char* buffer, int length);
TRAMIX_AT_HANDLERS(TRAMIX_DECLARE_AT_HANDLER)
#undef TRAMIX_DECLARE_AT_HANDLER
