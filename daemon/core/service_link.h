// The link to the service application that answers the forwarded rows.
#pragma once

#include <atomic>

// Whether dr_drs_launch has to run before the next forward.
extern std::atomic<int> drs_launched;

// Opens the link: listening socket, monitor thread, start intent.
void dr_drs_launch();
// Sends the command in buffer as one record; length is the row's command
// length as find_path left it.
void dr_drs_write(char* buffer, int length);
