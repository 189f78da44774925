// Soak of the real daemon in the device sandbox: commands of every kind
// through the router, router reconnects, and the service application closing
// and coming back, with the daemon's resident memory, descriptors, threads
// and child processes before and after each phase. Every reply is compared
// with the first reply of its command.
//
//   daemon_soak [COMMANDS] [RECONNECTS] [APP_RESTARTS]   (root)
//
// Prints one markdown table; exits 1 on a wrong reply or a lost connection.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_device.h"
#include "peer_io.h"

namespace {

// NA, short chunks, internal rows (replies, errors), a silent chunk (no
// answer) and forwarded rows.
const char* const MIX[] = {
    "AT+NOSUCH\r",   "Z",
    "AT\r",          "AT+GMM\r",
    "AT+CGMM\r",     "AT+SERIALNO\r",
    "AT+SWVER\r",    "AT+CIMI\r",
    "AT+WPROTECT\r", "AT+BATGETLEVEL?\r",
    "ATZ\r",         "\x81\x00\x03",
    "AT+CTSA\r",     "AT+SYSGAUGE=1,0\r",
    "AT+CSS\r",
};

struct Expected {
    std::string command;
    std::string reply;
};

void print_counts(const char* when, const ProcessCounts& c) {
    printf("| %-36s | %8ld | %11d | %7d | %8d |\n", when, c.rss_kib, c.descriptors, c.threads,
           c.children);
}

bool run_mix(BenchDevice& device, const std::vector<Expected>& mix, long commands) {
    for (long i = 0; i < commands; ++i) {
        const Expected& e = mix[static_cast<size_t>(i) % mix.size()];
        std::string got = device.exchange(e.command, e.reply.size());
        if (got != e.reply) {
            fprintf(stderr, "daemon_soak: command %ld %s answered %s, first %s\n", i,
                    visible(e.command).c_str(), visible(got).c_str(), visible(e.reply).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long commands = argc > 1 ? atol(argv[1]) : 100000;
    int reconnects = argc > 2 ? atoi(argv[2]) : 500;
    int restarts = argc > 3 ? atoi(argv[3]) : 5;
    signal(SIGPIPE, SIG_IGN);

    BenchDevice device(false);
    if (!device.start(bench_daemon_binary())) {
        fprintf(stderr, "daemon_soak: the daemon did not start\n");
        return 1;
    }
    printf(
        "| daemon                               | RSS KiB  | descriptors | threads | children |\n");
    printf(
        "|--------------------------------------|----------|-------------|---------|----------|\n");
    print_counts("after start", device.counts());

    // The first forwarded command launches the application link; then every
    // command's reply is learnt once (the silent chunk's is empty).
    device.collect("AT+CTSA\r", 4000);
    std::vector<Expected> sendable;
    for (const char* c : MIX) {
        std::string command = c[0] == '\x81' ? std::string(c, 3) : std::string(c);
        sendable.push_back({command, device.collect(command, 300)});
        fprintf(stderr, "reply to %-18s %s\n", visible(command).c_str(),
                visible(sendable.back().reply).c_str());
    }
    print_counts("after the first command of each kind", device.counts());

    if (!run_mix(device, sendable, commands))
        return 1;
    char label[64];
    snprintf(label, sizeof(label), "after %ld commands", commands);
    print_counts(label, device.counts());

    for (int i = 0; i < reconnects; ++i) {
        if (!device.reconnect_router() || !run_mix(device, sendable, 3)) {
            fprintf(stderr, "daemon_soak: reconnect %d failed\n", i);
            return 1;
        }
    }
    snprintf(label, sizeof(label), "after %d router reconnects", reconnects);
    print_counts(label, device.counts());

    for (int i = 0; i < restarts; ++i) {
        int before = device.application_connections();
        device.close_application();
        // The next forwarded command relaunches the link (an intent, seconds).
        device.collect("AT+CTSA\r", 4000);
        if (device.application_connections() != before + 1 || !run_mix(device, sendable, 30)) {
            fprintf(stderr, "daemon_soak: application restart %d failed\n", i);
            return 1;
        }
    }
    snprintf(label, sizeof(label), "after %d application restarts", restarts);
    print_counts(label, device.counts());
    return 0;
}
