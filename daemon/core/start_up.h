// Daemon start-up: privileges, log switch, then the router loop.
#pragma once

// The capabilities kept after the switch to the system user: DAC_OVERRIDE,
// NET_ADMIN, NET_RAW, SYS_ADMIN and SYS_BOOT.
constexpr unsigned TRAMIX_CAPABILITY_MASK = 0x00603002U;
constexpr unsigned TRAMIX_SYSTEM_UID = 1000;

void term_signal_handler(int signo);
void init_debug_level();
int tramix_main();
