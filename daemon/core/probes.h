// Small probes shared by the command handlers.
#pragma once

#include <cstddef>

// Reads up to max bytes of the file at path into buffer (nothing is added
// after them). 1 when the file could be opened, 0 when not.
int load_file_bytes(const char* path, char* buffer, size_t max);

// 1 when every byte is a letter A-Z or a-z (or the text is empty), else 0.
int is_alpha_string(const char* text);
// 1 when every byte is a digit 0-9 (or the text is empty), else 0.
int is_digit_string(const char* text);

// 1 when the CSC preferences say that the modem setting is done, else 0.
int is_modem_setting_done();
// 1 when "ro.factory.factory_binary" begins with "factory", else 0.
int is_factory_binary();
// Logs "ril.atd_status"; always 1.
int get_atd_status();

inline constexpr char CSC_PREFERENCES_PATH[] =
    "/data/data/com.korvane.zyl.android.application.csc/shared_prefs/csc.preferences_name.xml";

// 1 while a lock-status question to the PC-sync application is outstanding,
// so that its broadcast is not sent again; 0 at start. Set by
// "AT+DEVCONINFO", cleared also by "ATZ"; main thread only.
extern int phone_lock_status_checking;
