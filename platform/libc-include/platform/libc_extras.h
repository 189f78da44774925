// C library entries that the device's C library has and the host's lacks:
// the ctype tables, capset and the raw reboot call.
#pragma once

#include <linux/capability.h>

#ifdef __cplusplus
extern "C" {
#endif

// Character classes of _ctype_ (index c + 1; index 0 is EOF).
#define PLATFORM_CTYPE_UPPER 0x01
#define PLATFORM_CTYPE_LOWER 0x02
#define PLATFORM_CTYPE_DIGIT 0x04
#define PLATFORM_CTYPE_SPACE 0x08
#define PLATFORM_CTYPE_PUNCT 0x10
#define PLATFORM_CTYPE_CNTRL 0x20
#define PLATFORM_CTYPE_XDIGIT 0x40
#define PLATFORM_CTYPE_BLANK 0x80

// Tables of 257 entries for the default locale: index 0 stands for EOF, the
// value of byte c is at index c + 1. Bytes from 128 up have no class and map
// to themselves.
extern const char* _ctype_;
extern const short* _tolower_tab_;
extern const short* _toupper_tab_;

int capset(cap_user_header_t header, const cap_user_data_t data);

// The raw reboot system call. The host stand-in records the request in
// ANDROID_REBOOT_RECORD and never restarts anything; while the file named by
// ANDROID_REBOOT_REFUSE exists it refuses (-1, errno from that file or EPERM).
int __reboot(int magic, int magic2, int cmd, void* arg);

#ifdef __cplusplus
}
#endif
