#include "service_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "at_table.h"
#include "daemon_log.h"
#include "dispatch.h"
#include "local_socket.h"
#include "launcher.h"
#include "mutex_hold.h"
#include "router_link.h"

std::atomic<int> drs_launched{0};
std::atomic<int> drs_listen_socket{-1};
std::atomic<int> drs_client_socket{-1};
pthread_t drs_monitor_tid;

namespace {

// Whether drs_monitor_tid names a thread that has not been joined yet.
bool monitor_started = false;

// Keeps a send to the application off a descriptor that the monitor thread
// is closing (and the system may be handing out again).
pthread_mutex_t client_lock = PTHREAD_MUTEX_INITIALIZER;

// Replaces the application connection; the one it replaces is closed.
void replace_client_socket(int fd) {
    MutexHold hold(&client_lock);
    int old = drs_client_socket.exchange(fd);
    if (old >= 0 && old != fd)
        close(old);
}

// Ends the previous launch: its monitor thread is woken from its accept (or
// wait) and joined, and its sockets are closed, so nothing of it lingers.
void end_previous_launch() {
    int listener = drs_listen_socket.load();
    if (listener >= 0)
        shutdown(listener, SHUT_RDWR);
    {
        MutexHold hold(&client_lock);
        int client = drs_client_socket.load();
        if (client >= 0)
            shutdown(client, SHUT_RDWR);
    }
    if (monitor_started) {
        pthread_join(drs_monitor_tid, nullptr);
        monitor_started = false;
    }
    replace_client_socket(-1);
    if (listener >= 0)
        close(listener);
    drs_listen_socket = -1;
}

// Receives from the accepted connection until the exchange ends; returns to
// the accept loop afterwards.
void relay_connection(int fd) {
    char buffer[DRS_RECV_MAX];
    for (;;) {
        int ready = wait_readable(fd);
        if (ready < 0) {
            LOGE("%s\n", "__drs_monitor_thread");
            LOGE("select error:%d\n", errno);
            replace_client_socket(-1);
            return;
        }
        if (ready == 0)
            continue;
        LOGD("******* Received data notification *******\n");

        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n == 0) {
            LOGE("Connection with drs closed\n");
            drs_launched = 0;
            replace_client_socket(-1);
            return;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            dr_drs_disconnect();
            return;
        }
        LOGD("received %d bytes\n", static_cast<int>(n));
        LOGD("message:%.*s\n", static_cast<int>(n), buffer);
        write_dr_socket(buffer, static_cast<int>(n));
        if (n == sizeof(DRS_END_OF_EXCHANGE)) {
            const auto* b = reinterpret_cast<const unsigned char*>(buffer);
            LOGE("against 0x81 00 03, received %d bytes\n", static_cast<int>(n));
            LOGE("against 0x81 00 03, message:%x %x %x\n", b[0], b[1], b[2]);
            if (memcmp(b, DRS_END_OF_EXCHANGE, sizeof(DRS_END_OF_EXCHANGE)) == 0) {
                current_path = DATA_PATH_DEFAULT;
                LOGE("drs client socket closeing and path changed to\tdefault\n");
                // The connection stays in use for forwarding until the
                // application connects anew.
                return;
            }
        }
    }
}

}  // namespace

void dr_drs_disconnect() {
    LOGE("closed DRService Connection\n");
    current_path = DATA_PATH_DEFAULT;
    LOGD("dr_drs_disconnect\n");
    MutexHold hold(&client_lock);
    int fd = drs_client_socket.load();
    if (fd != -1) {
        LOGD("Closing socket\n");
        int result = close(fd);
        LOGD("close returned %d\n", result);
        if (result == -1)
            perror("close error: ");
        drs_client_socket = -1;
        drs_launched = 0;
    }
    LOGE("path changed to default\n");
}

void* __drs_monitor_thread(void* /*arg*/) {
    LOGD("%s\n", "__drs_monitor_thread");
    int listener = drs_listen_socket.load();
    for (;;) {
        LOGD("Waiting for DRService App connection\n");
        sockaddr peer = {};
        socklen_t peer_length = sizeof(peer);
        int fd = accept4(listener, &peer, &peer_length, SOCK_CLOEXEC);
        if (fd < 0) {
            LOGE("%s\n", "__drs_monitor_thread");
            LOGE("accept error %d \n", errno);
            return nullptr;
        }
        replace_client_socket(fd);
        LOGD("DRService connection established!\n");
        relay_connection(fd);
    }
}

void dr_drs_launch() {
    LOGD("connect BCService\n");
    end_previous_launch();

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("sock create error\n");
        exit(1);
    }
    LOGD("sock create success\n");
    drs_listen_socket = fd;

    const sockaddr_un address = local_socket_address(DRS_SOCKET_PATH);
    unlink(DRS_SOCKET_PATH);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        perror("bind error: ");
        exit(1);
    }
    if (listen(fd, 1) < 0) {
        perror("listen error: ");
        exit(1);
    }

    LOGD("dr_drs_launch\n");
    monitor_started = pthread_create(&drs_monitor_tid, nullptr, __drs_monitor_thread, nullptr) == 0;

    LOGD("Send an intent for connecting BCS");
    dr_send_intent(DRS_START_INTENT);
    drs_launched = 1;
    sleep(1);
}

void dr_drs_write(char* buffer, int length) {
    LOGD("Message:%s\n", buffer);
    LOGD("Sending data to BCS : Len = [%d]\n", length);
    char record[DRS_RECORD_SIZE] = {};
    if (length == 0) {
        LOGE("Sending data to DRS : NULL == buf || 0 == len");
        return;
    }
    const char* text = buffer;
    while (text[0] == '\r' && text[1] == '\n') {
        LOGD("tramix dr_drs_write(): skip <CR><LF> in prefix string\n");
        text += 2;
        // The number stays the row's command length: the application gets
        // the same record as for the command without the leading CR LF.
    }
    // A text too long for the record is cut to fit, its zero byte included.
    snprintf(record, sizeof(record), "%d %s", length, text);

    LOGD("Sending data to DRS socket\n");
    MutexHold hold(&client_lock);
    if (send(drs_client_socket.load(), record, sizeof(record), MSG_EOR | MSG_NOSIGNAL) < 0)
        perror("send to DRS failed: ");
}
