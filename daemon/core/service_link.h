// The link to the service application that answers the forwarded rows: the
// daemon listens, the application connects after its start intent, each
// command goes to it as a 256-byte record, and whatever it sends back is
// relayed to the router.
#pragma once

#include <pthread.h>

#include <atomic>

inline constexpr char DRS_SOCKET_PATH[] = "/data/.consocket_stream";
inline constexpr char DRS_START_INTENT[] =
    "am startservice -a com.zyl.intent.action.START_BCSERVICE";
constexpr int DRS_RECORD_SIZE = 256;
constexpr int DRS_RECV_MAX = 4096;

// Whether dr_drs_launch has to run before the next forward.
extern std::atomic<int> drs_launched;
extern std::atomic<int> drs_listen_socket;
// Connection to the application; -1 while there is none.
extern std::atomic<int> drs_client_socket;
extern pthread_t drs_monitor_tid;

// Opens the link: listening socket, monitor thread, start intent, then one
// second for the application to connect. Ends the daemon with status 1 when
// the socket cannot be set up.
void dr_drs_launch();
// Sends the command in buffer as one record; length is the row's command
// length as find_path left it.
void dr_drs_write(char* buffer, int length);
// Body of the monitor thread: accepts the application and relays its data.
void* __drs_monitor_thread(void* arg);
// Handling of a broken connection to the application.
void dr_drs_disconnect();
