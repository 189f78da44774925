// The link to the service application that answers the forwarded rows: the
// daemon listens, the application connects after its start intent, each
// command goes to it as a 256-byte record, and whatever it sends back is
// relayed to the router.
//
// Threads: dr_drs_launch and dr_drs_write run on the main thread only (the
// router loop). The monitor thread, one per launch, runs
// __drs_monitor_thread: it accepts the application, relays its data to the
// router with write_dr_socket and closes a connection that ended
// (dr_drs_disconnect). The shared integers below are atomics; a send to the
// application and the monitor's close of that connection take one lock, so
// a send never meets a closed or reused descriptor. A relaunch stops, joins
// and closes the previous monitor thread and listening socket first.
#pragma once

#include <pthread.h>

#include <atomic>

inline constexpr char DRS_SOCKET_PATH[] = "/data/.consocket_stream";
inline constexpr char DRS_START_INTENT[] =
    "am startservice -a com.zyl.intent.action.START_BCSERVICE";
constexpr int DRS_RECORD_SIZE = 256;
constexpr int DRS_RECV_MAX = 4096;
// What the application sends, alone in one receive, to end an exchange:
// relayed like any answer, then the current path returns to the default.
inline constexpr unsigned char DRS_END_OF_EXCHANGE[3] = {0xA0, 0x00, 0x03};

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
