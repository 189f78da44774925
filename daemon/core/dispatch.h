// Answers a command of the internal path and sends replies to the router.
#pragma once

// Calls the handler of table row index for the command of length bytes in
// buffer and sends the reply. -1 when the input is rejected without a reply,
// else 0.
int process_at_command(char* buffer, int length, int index);

// Appends the row's response prefix and runs its handler: the handler's
// result, or -1 when the row does not match the start of the buffer.
int invoke_at_handler(char* buffer, int length, int index);

// Sends count bytes to the router in one send: 0 when sent, -1 on failure.
int write_dr_socket(const void* data, int count);
