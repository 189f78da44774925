// The hidden version of "AT+DEVCONINFO" (the software version is the
// handler dr_process_swver of handlers.h).
#pragma once

// Copies the hidden version text (at most 255 characters, no terminating
// zero) to buffer + length and returns length plus its length.
int dr_process_hidden_version(char* buffer, int length);
