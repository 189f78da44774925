// The monitor thread's relay: the application's chunks reach the router one
// send each, unchanged, and the end-of-exchange bytes alone in a chunk end
// the exchange (current path back to the default; the rest is not read).
// Each chunk is sent once the previous one has reached the router, so one
// chunk is one receive, as with the router's pacing.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "at_table.h"
#include "dispatch_model.h"
#include "router_link.h"
#include "service_link.h"

namespace {

// A listening socket under an abstract name of this process.
int listener(sockaddr_un* address, socklen_t* length) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    int n = snprintf(address->sun_path + 1, sizeof(address->sun_path) - 1, "tramix-relay-fuzz-%d",
                     static_cast<int>(getpid()));
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(address), *length) != 0 ||
        listen(fd, 1) != 0)
        abort();
    return fd;
}

bool send_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int router[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, router) != 0)
        abort();
    dr_socket = router[0];
    sockaddr_un address;
    socklen_t address_length;
    int listen_fd = listener(&address, &address_length);
    drs_listen_socket = listen_fd;
    // The monitor runs with libFuzzer's timer signal blocked, as no signal
    // interrupts it in the daemon: the signal goes to this thread.
    sigset_t timer, saved;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, &saved);
    pthread_t monitor;
    if (pthread_create(&monitor, nullptr, __drs_monitor_thread, nullptr) != 0)
        abort();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    int app = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(app, reinterpret_cast<sockaddr*>(&address), address_length) != 0)
        abort();

    current_path = DATA_PATH_DR_DEVICE_MANAGER;
    static char packet[2 * DRS_RECV_MAX];
    while (!in.empty()) {
        std::vector<uint8_t> chunk = in.bytes(1 + in.u16() % DRS_RECV_MAX);
        if (chunk.empty())
            break;
        if (!send_all(app, chunk))
            abort();
        // libFuzzer's timer signal may interrupt the wait.
        ssize_t n;
        do {
            n = recv(router[1], packet, sizeof(packet), 0);
        } while (n < 0 && errno == EINTR);
        FUZZ_CHECK(n == static_cast<ssize_t>(chunk.size()));
        FUZZ_CHECK(memcmp(packet, chunk.data(), chunk.size()) == 0);
        if (chunk.size() == sizeof(DRS_END_OF_EXCHANGE) &&
            memcmp(chunk.data(), DRS_END_OF_EXCHANGE, chunk.size()) == 0) {
            // The path changes just after the relayed send: wait for it.
            for (int i = 0; i < 100000 && current_path != DATA_PATH_DEFAULT; ++i) sched_yield();
            FUZZ_CHECK(current_path == DATA_PATH_DEFAULT);
            break;
        }
        FUZZ_CHECK(current_path == DATA_PATH_DR_DEVICE_MANAGER);
    }

    // The application goes away, then the listener: the monitor returns.
    close(app);
    shutdown(listen_fd, SHUT_RDWR);
    pthread_join(monitor, nullptr);
    close(listen_fd);
    drs_listen_socket = -1;
    int client = drs_client_socket.exchange(-1);
    if (client >= 0)
        close(client);
    FUZZ_CHECK(model::drain(router[1]).empty());
    dr_socket = -1;
    close(router[0]);
    close(router[1]);
    current_path = DATA_PATH_DEFAULT;
    return 0;
}
