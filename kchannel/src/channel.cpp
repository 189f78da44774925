// Channel interface: set-up with and without key agreement, plain and
// secure sends, the blocking receive and close.
//
// One lock (comm_lock) is held by every send and by set-up, close and the
// re-initialisation after a lost message, so no send runs on a socket or
// session being replaced. A receive takes no send lock; the session's own
// lock lets it decrypt beside a sender that encrypts. A set-up waits for the
// family lookup's reply at most COMM_LOOKUP_WAIT_MS and for the handshake
// reply at most COMM_HANDSHAKE_WAIT_MS, and gives up at once when comm_deinit
// asks for the lock meanwhile (through the wake descriptor).
#include "channel.h"

#include "log.h"
#include "secure_session.h"
#include "transport.h"

#include <atomic>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

extern "C" {
int32_t comm_ready;
uint32_t comm_seq;
uint8_t comm_error;
uint8_t comm_rx_buf[SECURE_RX_LEN];
int32_t comm_rx_payload_len;
}

namespace {

pthread_mutex_t comm_lock = PTHREAD_MUTEX_INITIALIZER;

// Closers waiting for comm_lock, and the descriptor that wakes a set-up
// waiting for its handshake reply when one arrives. Made once per process.
std::atomic<int> comm_closers{0};
pthread_once_t wake_once = PTHREAD_ONCE_INIT;
int wake_fd = -1;

void make_wake_fd() {
    wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic_ref<int32_t>(comm_impl_wake_fd).store(wake_fd);
}

void drain_wake() {
    uint64_t v = 0;
    if (wake_fd >= 0 && read(wake_fd, &v, sizeof(v)) < 0)
        v = 0;  // nothing was pending
}

struct CommGuard {
    CommGuard() { pthread_mutex_lock(&comm_lock); }
    ~CommGuard() { pthread_mutex_unlock(&comm_lock); }
    CommGuard(const CommGuard&) = delete;
    CommGuard& operator=(const CommGuard&) = delete;
};

void set_ready(int32_t v) {
    std::atomic_ref<int32_t>(comm_ready).store(v, std::memory_order_release);
}
int32_t get_ready() {
    return std::atomic_ref<int32_t>(comm_ready).load(std::memory_order_acquire);
}
void set_error(uint8_t v) {
    std::atomic_ref<uint8_t>(comm_error).store(v, std::memory_order_release);
}
uint8_t get_error() {
    return std::atomic_ref<uint8_t>(comm_error).load(std::memory_order_acquire);
}

int32_t read_i32(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Sends need comm_lock held.
int send_plain_locked(int32_t type, const void* data, unsigned int len) {
    if (len > PLAIN_PAYLOAD_MAX) {
        LOGE("Data is too large");
        return -1;
    }
    comm_plain_body body;
    body.type = type;
    // Bytes past the caller's length carry nothing; they are zero here.
    memset(body.payload, 0, sizeof(body.payload));
    if (len != 0 && data)
        memcpy(body.payload, data, len);
    return comm_impl_send(COMM_CMD_PLAIN, PLAIN_BODY_LEN, &body);
}

int receive_nested(void** out, int depth);

// Waits for the handshake reply: 1 when a message is there, else -1 (logged)
// when none came in time, a close asked for the channel, or the wait failed.
int wait_handshake_reply() {
    pthread_once(&wake_once, make_wake_fd);
    int w = comm_closers.load() > 0 ? 2 : comm_impl_wait(COMM_HANDSHAKE_WAIT_MS, wake_fd);
    if (w == 1)
        return 1;
    if (w == 2)
        LOGE("Hand shake abandoned, the channel is being closed\n");
    else if (w == 0)
        LOGE("No handshake reply within %d ms\n", COMM_HANDSHAKE_WAIT_MS);
    LOGE("Hand shake failed, did not receive proper reply\n");
    return -1;
}

// Set-up with key agreement; comm_lock held. depth counts the set-ups that
// are already running below this one on the stack. A transport that is
// still open is closed first: the new one replaces it.
int init_locked(int depth) {
    pthread_once(&wake_once, make_wake_fd);
    comm_seq = 0;
    set_ready(0);
    set_error(0);
    comm_impl_deinit();
    if (comm_impl_init() != 0)
        return -1;
    if (secure_comm_init() != 0)
        return -1;
    comm_handshake_payload hs;
    if (secure_comm_user_gen_hs(hs.pub) != 0)
        return -1;
    if (send_plain_locked(COMM_TYPE_HANDSHAKE, hs.pub, sizeof(hs.pub)) != 0) {
        LOGE("Could not send handshake\n");
        return -1;
    }
    if (wait_handshake_reply() != 1)
        return -1;
    void* reply = nullptr;
    if (receive_nested(&reply, depth) != COMM_TYPE_HANDSHAKE) {
        LOGE("Hand shake failed, did not receive proper reply\n");
        return -1;
    }
    if (secure_comm_user_handle_hs(static_cast<const uint8_t*>(reply)) != 0)
        return -1;
    comm_seq = 1;
    set_ready(COMM_READY_MAGIC);
    set_error(0);
    return 0;
}

// Bytes of the body (behind the 4-byte attribute header) that a message of
// this outer command must hold for what is read of it.
int body_needed(uint8_t cmd) {
    if (cmd == COMM_CMD_PLAIN)
        return static_cast<int>(offsetof(comm_plain_body, payload));
    if (cmd == COMM_CMD_SECURE)
        return SECURE_RX_LEN;
    return 0;
}

// depth 0: a caller's receive, comm_lock not held; above 0: the handshake
// receive of a set-up, comm_lock held by this thread.
int receive_nested(void** out, int depth) {
    uint8_t* body = nullptr;
    uint8_t cmd = 0;
    int n = comp_impl_recv(&body, &cmd);
    // n is the attribute length with its header; a message too short for
    // its kind is refused like any other malformed one.
    int body_len = n >= 4 ? n - 4 : 0;
    if (n >= 0 && body_len < body_needed(cmd)) {
        LOGE("Message too short: %d body bytes for command %d\n", body_len, cmd);
        n = -1;
    }
    if (n < 0) {
        LOGE("Netlink recv failed with %d", n);
        if (n != COMM_ENOBUFS_RESULT) {
            LOGE("Comm connection is in error");
            set_error(1);
            return -1;
        }
        int rc = -1;
        if (depth < COMM_REINIT_DEPTH_MAX) {
            if (depth == 0)
                pthread_mutex_lock(&comm_lock);
            comm_impl_deinit();
            rc = init_locked(depth + 1);
            if (depth == 0)
                pthread_mutex_unlock(&comm_lock);
        }
        if (rc == 0) {
            LOGE("comm reinit successful");
            set_error(0);
            return 0;
        }
        LOGE("comm reinit failed");
        set_error(1);
        return -1;
    }
    if (cmd == COMM_CMD_PLAIN) {
        comm_rx_payload_len = body_len - static_cast<int>(offsetof(comm_plain_body, payload));
        *out = body + offsetof(comm_plain_body, payload);
        return read_i32(body + offsetof(comm_plain_body, type));
    }
    if (cmd == COMM_CMD_SECURE) {
        // Without keys nothing is decrypted: the buffer is cleared so that the
        // previous message cannot pass for this one, and the check fails.
        if (secure_comm_dec(body, comm_rx_buf, SECURE_RX_LEN) != 0)
            memset(comm_rx_buf, 0, sizeof(comm_rx_buf));
        comm_secure_rx rx;
        memcpy(&rx, comm_rx_buf, sizeof(rx.unused0) + sizeof(rx.magic) + sizeof(rx.type));
        if (rx.magic == SECURE_MAGIC_IN) {
            comm_rx_payload_len = SECURE_RX_PAYLOAD_LEN;
            *out = comm_rx_buf + offsetof(comm_secure_rx, payload);
            return rx.type;
        }
        LOGE("Decryption error, type %d, magic %x", rx.type, rx.magic);
        comm_rx_payload_len = 0;
        *out = nullptr;
        return COMM_DECRYPT_ERROR;
    }
    return -1;
}

}  // namespace

extern "C" {

int comm_init(void) {
    CommGuard guard;
    return init_locked(1);
}

int comm_init_unsec(void) {
    pthread_once(&wake_once, make_wake_fd);
    CommGuard guard;
    if (get_ready() == COMM_READY_MAGIC)
        return 0;
    comm_impl_deinit();  // what a failed comm_init left open
    if (comm_impl_init() != 0)
        return -1;
    set_ready(COMM_READY_MAGIC);
    set_error(0);
    return 0;
}

int comm_isready(void) {
    return (get_ready() != 0 && get_error() == 0) ? 1 : 0;
}

int comm_send_plain(int32_t type, const void* data, unsigned int len) {
    CommGuard guard;
    return send_plain_locked(type, data, len);
}

int comm_send_secure(int32_t type, const void* data, unsigned int len) {
    if (len > SECURE_PAYLOAD_MAX) {
        LOGE("Data is too large");
        return -1;
    }
    CommGuard guard;
    comm_secure_plain plain;
    memset(&plain, 0, sizeof(plain));
    plain.type = type;
    if (len != 0 && data)
        memcpy(plain.payload, data, len);
    plain.seq = comm_seq;
    comm_seq = comm_seq + 1;
    plain.magic = SECURE_MAGIC_OUT;
    uint8_t body[SECURE_BODY_LEN];
    memset(body, 0, sizeof(body));
    if (secure_comm_enc(reinterpret_cast<const uint8_t*>(&plain), body, SECURE_PLAIN_LEN) != 0)
        return -1;
    return comm_impl_send(COMM_CMD_SECURE, SECURE_BODY_LEN, body) == 0 ? 0 : -1;
}

int comm_receive(void** out) {
    return receive_nested(out, 0);
}

int comm_payload_len(void) {
    return comm_rx_payload_len;
}

// A set-up waiting for its handshake reply holds comm_lock: it is woken so
// that it gives up and the close need not wait for it.
int comm_deinit(void) {
    pthread_once(&wake_once, make_wake_fd);
    comm_closers.fetch_add(1);
    if (wake_fd >= 0) {
        uint64_t one = 1;
        if (write(wake_fd, &one, sizeof(one)) < 0)
            one = 0;  // the counter is full: a wake is pending anyway
    }
    CommGuard guard;
    drain_wake();
    comm_impl_deinit();
    comm_closers.fetch_sub(1);
    return 0;
}
}
