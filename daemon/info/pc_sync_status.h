// The PC-sync application's answer files.
#pragma once

// Reads the PC-sync application's screen-lock answer file into buffer
// (length bytes, at most length - 1 of them read, so it ends in a zero).
// 1 when the file opened, 0 (buffer unchanged) when not. count, when given,
// receives the number of bytes read (zero bytes among them count too), or
// length for a file of length bytes or more: an answer is whole and exact
// only when count is its length.
int dr_process_get_lock_status(char* buffer, int length, int* count = nullptr);

// The same for the PC-sync application's IT-policy answer file.
int dr_process_get_itpoicy_lock_status(char* buffer, int length, int* count = nullptr);
