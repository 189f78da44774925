#include "dispatch.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "at_table.h"
#include "daemon_log.h"
#include "mutex_hold.h"
#include "router_link.h"

int at_reply_append(char* buffer, int length, const char* text, int n) {
    if (length < 0 || n < 0 || n > AT_REPLY_MAX - length)
        return -1;
    memcpy(buffer + length, text, static_cast<size_t>(n));
    return length + n;
}

int invoke_at_handler(char* buffer, int length, int index) {
    if (index < 0 || index >= AT_COMMAND_COUNT)
        return -1;
    const AtCommandEntry& row = at_command_table[index];
    if (compare_at_command(buffer, row.command, row.command_length) != 0)
        return -1;

    size_t prefix_length = strlen(row.response_prefix);
    if (prefix_length > 0) {
        // The prefix goes after all received bytes, not at the first zero
        // byte, so a command with a NUL inside keeps its echo exactly as
        // received (without a NUL both places are the same). A reply that
        // would not fit the buffer is refused.
        if (length < 0 || prefix_length > static_cast<size_t>(AT_REPLY_MAX - length))
            return -1;
        memcpy(buffer + length, row.response_prefix, prefix_length + 1);
        length += static_cast<int>(prefix_length);
    }
    return row.handler(buffer, length);
}

int process_at_command(char* buffer, int length, int index) {
    LOGD("processing AT command of length %d \n", length);
    LOGD("-------- buffer is =%s\n", buffer ? buffer : "");
    if (length == 1)
        return -1;
    if (!buffer || length == 0) {
        LOGE("Invalid AT command buffer/length !!! \n");
        return -1;
    }

    int r = invoke_at_handler(buffer, length, index);
    // A reply longer than the buffer is refused like an unsupported command.
    if (r > AT_REPLY_MAX)
        r = -1;
    bool error_fits = length <= AT_REPLY_MAX - AT_REPLY_ERROR_LEN;
    if (r < 0) {
        LOGE("Unsupported Request\n");
        if (error_fits)
            memcpy(buffer + length, AT_REPLY_ERROR, AT_REPLY_ERROR_LEN);
        r = -1;
    }
    LOGD("processing AT command of length %d \n", r);
    LOGD("-------- buffer is =%s\n", buffer);

    if (r > 0) {
        write_dr_socket(buffer, r);
        memcpy(buffer, AT_REPLY_OK, AT_REPLY_OK_LEN);
        write_dr_socket(buffer, AT_REPLY_OK_LEN);
    } else if (r == -1) {
        // When the echo and the result code would not fit, only the result
        // code is sent.
        if (error_fits)
            write_dr_socket(buffer, length + AT_REPLY_ERROR_LEN);
        else
            write_dr_socket(AT_REPLY_ERROR, AT_REPLY_ERROR_LEN);
    } else {
        memcpy(buffer, AT_REPLY_OK, AT_REPLY_OK_LEN);
        write_dr_socket(buffer, AT_REPLY_OK_LEN);
    }
    return 0;
}

int write_dr_socket(const void* data, int count) {
    // MSG_NOSIGNAL: a router that has gone away is a failed send, not a
    // SIGPIPE that ends the daemon. The lock keeps the main loop from closing
    // the descriptor (and the system from handing its number to another
    // connection) while a send on it runs.
    ssize_t sent = -1;
    int error = ENOTCONN;
    {
        MutexHold hold(&dr_socket_lock);
        int fd = dr_socket.load();
        if (fd >= 0) {
            sent = send(fd, data, static_cast<size_t>(count), MSG_EOR | MSG_NOSIGNAL);
            error = errno;
        }
    }
    if (sent == -1) {
        LOGE("%s\n", "write_dr_socket");
        LOGE("send error%d\n", error);
        return -1;
    }
    return 0;
}
