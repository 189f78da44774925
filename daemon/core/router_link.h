// The router link: the daemon's main loop as a client of the data router.
#pragma once

#include <pthread.h>

#include <atomic>

// Largest receive; the receive buffer has one byte more, so a received text
// always ends with a zero byte.
constexpr int DR_RECV_MAX = 4096;
// Forwarded chunks longer than this are dropped.
constexpr int DR_FORWARD_MAX = 4094;

inline constexpr char DR_SOCKET_PATH[] = "/data/.socket_stream";
// A chunk that begins with these bytes and matches no command gets no
// answer at all (no "NA").
inline constexpr unsigned char DR_SILENT_MARKER[3] = {0x81, 0x00, 0x03};

// Threads: connect_dr_socket and handle_dr_chunk run on the main thread;
// the service link's monitor thread only sends through write_dr_socket.
// Router connection, -1 while none is connected; replaced only by the main
// loop, read by both threads.
extern std::atomic<int> dr_socket;
// Held by write_dr_socket around its send and by the main loop while it marks
// the connection gone, so no send meets a closed (or reused) descriptor.
extern pthread_mutex_t dr_socket_lock;
// Path of the chunk being handled; DATA_PATH_DEFAULT between chunks.
extern std::atomic<int> current_path;

// Connects to the router (retrying every second), handles every chunk and
// reconnects after a loss. Returns -1 only when no socket can be created.
int connect_dr_socket();

// Handles one received chunk of n bytes (n >= 1) lying in buffer, which is
// DR_RECV_MAX + 1 bytes long, then zeroes the buffer.
void handle_dr_chunk(char* buffer, int n);
