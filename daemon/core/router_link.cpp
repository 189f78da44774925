/*
 * Keeps the daemon connected to the router's local socket and routes each received chunk by the
 * command table: it is forwarded to the service link, answered by a handler through
 * process_at_command, or answered NA. dr_socket names the descriptor only while it is connected,
 * and dr_socket_lock keeps its reset from overlapping a send made on another thread. current_path
 * shows the path of the chunk in hand and returns to the default after it. connect_dr_socket
 * returns only when no socket can be made.
 */
#include "router_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "at_table.h"
#include "daemon_log.h"
#include "dispatch.h"
#include "local_socket.h"
#include "mutex_hold.h"
#include "service_link.h"

std::atomic<int> dr_socket{-1};
pthread_mutex_t dr_socket_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> current_path{DATA_PATH_DEFAULT};

namespace {

// One byte, or two bytes ending in CR or being CR LF, are answered NA without a lookup; "A\r" is
// one such chunk.
bool is_short_chunk(const char* buffer, int n) {
    if (n == 1)
        return true;
    return n == 2 && (buffer[1] == '\r' || (buffer[0] == '\r' && buffer[1] == '\n'));
}

// Marks the router connection gone, then closes it: a send from the monitor
// thread fails instead of reaching whatever connection gets the number next.
void drop_dr_socket(int fd) {
    {
        MutexHold hold(&dr_socket_lock);
        dr_socket = -1;
    }
    close(fd);
}

void answer_na() {
    write_dr_socket(AT_REPLY_NA, AT_REPLY_NA_LEN);
}

void answer_not_defined(const char* buffer) {
    LOGD("NOT DEFINE\n");
    LOGD("Message:%s\n", buffer);
    answer_na();
}

void forward_chunk(char* buffer, int n, int length) {
    LOGD("Path set is DATA_PATH_DR_DEVICE_MANAGER\n");
    if (buffer[n - 1] == 3) {
        LOGE("End of Text received. Resetting command buffer\n");
        return;
    }
    if (n > DR_FORWARD_MAX) {
        LOGE("Strange AT sequence!!! Resetting command buffer\n");
        return;
    }
    // The service link is started only while drs_launched is still false, on the first forwarded
    // chunk that gets this far.
    if (!drs_launched)
        dr_drs_launch();
    LOGD("Message:%s\n", buffer);
    dr_drs_write(buffer, length);
}

}  // namespace

void handle_dr_chunk(char* buffer, int n) {
    if (is_short_chunk(buffer, n)) {
        answer_not_defined(buffer);
    } else {
        int length = n;
        int index = 0;
        current_path = find_path(buffer, &length, &index);
        switch (current_path.load()) {
            case DATA_PATH_DR_DEVICE_MANAGER:
                forward_chunk(buffer, n, length);
                break;
            case DATA_PATH_INTERNAL:
                LOGD("Message:%s\n", buffer);
                // n, not the matched length, is passed, so the echo keeps any arguments after the
                // command.
                process_at_command(buffer, n, index);
                break;
            default:
                // Text that begins with DR_SILENT_MARKER and matches no row gets no reply at all.
                if (memcmp(buffer, DR_SILENT_MARKER, sizeof(DR_SILENT_MARKER)) == 0)
                    break;
                answer_not_defined(buffer);
                break;
        }
    }
    // recv reads at most DR_RECV_MAX bytes into a buffer one byte longer, so zeroing it here
    // leaves a zero after the next chunk for %s logging and the handlers.
    memset(buffer, 0, DR_RECV_MAX + 1);
    current_path = DATA_PATH_DEFAULT;
}

int connect_dr_socket() {
    char buffer[DR_RECV_MAX + 1] = {};
    LOGD("%s\n", "connect_dr_socket");
    const sockaddr_un address = local_socket_address(DR_SOCKET_PATH);
    // 110 is the whole sockaddr_un, sun_family plus the 108-byte sun_path.
    static_assert(sizeof(address) == 110, "router address is passed with its full size");

    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            LOGE("socket error:%d\n", errno);
            return -1;
        }
        // dr_socket names the descriptor only while it is connected.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
            LOGE("connect error:%d\n", errno);
            perror("connect");
            close(fd);
            // A failed connect is retried once a second with a new socket, without limit.
            sleep(1);
            continue;
        }
        dr_socket = fd;

        for (;;) {
            int ready = wait_readable(fd);
            if (ready < 0) {
                LOGE("select error:%d, %d\n", errno, ready);
                break;
            }
            if (ready == 0)
                continue;
            LOGD("[DR->TRAMIX]Received data notification\n");

            ssize_t n = recv(fd, buffer, DR_RECV_MAX, 0);
            if (n == 0) {
                LOGE("close DR connection\n");
                break;
            }
            if (n < 0) {
                // An interrupted or would-block recv is retried without closing the connection.
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                LOGE("close DR connection\n");
                break;
            }
            handle_dr_chunk(buffer, static_cast<int>(n));
        }
        // After this, the outer loop makes a new socket and reconnects.
        drop_dr_socket(fd);
    }
}
