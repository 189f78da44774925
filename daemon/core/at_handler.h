// The handler contract of the command table and the shared reply texts.
#pragma once

// A handler gets the receive buffer (the received command, then the row's
// response prefix, then zero bytes) and the offset at which to append. It
// returns the new reply length, 0 for no reply body, or a negative value
// when the command is unsupported. A reply never exceeds AT_REPLY_MAX bytes.
using AtHandler = int (*)(char* buffer, int length);

// Size of the reply area of the receive buffer.
constexpr int AT_REPLY_MAX = 4096;

inline constexpr char AT_REPLY_OK[] = "\r\nOK\r\n";
inline constexpr char AT_REPLY_ERROR[] = "\r\nERROR\r\n";
inline constexpr char AT_REPLY_CME_NG[] = "\r\n+CME ERROR:NG";
inline constexpr char AT_REPLY_NA[] = "NA";
inline constexpr int AT_REPLY_OK_LEN = sizeof(AT_REPLY_OK) - 1;
inline constexpr int AT_REPLY_ERROR_LEN = sizeof(AT_REPLY_ERROR) - 1;
inline constexpr int AT_REPLY_CME_NG_LEN = sizeof(AT_REPLY_CME_NG) - 1;
inline constexpr int AT_REPLY_NA_LEN = sizeof(AT_REPLY_NA) - 1;
static_assert(AT_REPLY_OK_LEN == 6 && AT_REPLY_ERROR_LEN == 9 && AT_REPLY_CME_NG_LEN == 15);

// Appends n bytes of text at buffer + length when the reply still fits
// AT_REPLY_MAX; returns the new length, or -1 (nothing written) when not.
int at_reply_append(char* buffer, int length, const char* text, int n);
