// AT command round trips through the router link to the real daemon in the
// device sandbox, beside a bare AF_UNIX stream echo in the same run: median
// and p99 for an NA command, an internal command and a forwarded command.
// Both ways are measured: unpaced (every send goes out at once, the router
// reads until the whole reply is in) and paced as the tests run (the daemon
// with the send pacer preloaded, every send waited on until read).
//
//   at_roundtrip_bench [ROUNDS]     (root: the sandbox needs it)
//
// Prints one markdown table; a reply that differs from the first one of its
// command fails the run.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_device.h"
#include "peer_io.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
    double median = 0;
    double p99 = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The bare echo: a child process sends back what it receives; paced, both
// ends wait after each send until the other has read it.
bool echo_round_trips(bool paced, int rounds, std::vector<double>* times) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(pair[1], buffer, sizeof(buffer), 0);
            if (n <= 0)
                _exit(0);
            send(pair[1], buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            if (paced)
                wait_until_taken(pair[1], 10000);
        }
    }
    close(pair[1]);
    const char command[] = "AT+NOSUCH\r";
    char buffer[64];
    bool ok = child > 0;
    for (int i = -100; ok && i < rounds; ++i) {
        Clock::time_point start = Clock::now();
        send(pair[0], command, sizeof(command) - 1, MSG_NOSIGNAL);
        if (paced)
            wait_until_taken(pair[0], 10000);
        size_t got = 0;
        while (ok && got < sizeof(command) - 1) {
            ssize_t n = recv(pair[0], buffer, sizeof(buffer), 0);
            ok = n > 0;
            got += n > 0 ? static_cast<size_t>(n) : 0;
        }
        if (i >= 0)
            times->push_back(micros_since(start));
    }
    close(pair[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return ok;
}

struct Command {
    const char* kind;
    const char* text;
};
constexpr Command COMMANDS[] = {
    {"NA", "AT+NOSUCH\r"},
    {"internal", "AT+GMM\r"},
    {"forwarded", "AT+CTSA\r"},
};

void print_row(const char* what, const Stats& s, const Stats& echo) {
    printf("| %-28s | %9.1f | %9.1f | %6.1f |\n", what, s.median, s.p99, s.median / echo.median);
}

bool measure(bool paced, int rounds) {
    std::vector<double> echo_times;
    if (!echo_round_trips(paced, rounds, &echo_times)) {
        fprintf(stderr, "at_roundtrip_bench: echo failed\n");
        return false;
    }
    Stats echo = stats(echo_times);
    const char* mode = paced ? "paced" : "unpaced";
    char label[64];
    snprintf(label, sizeof(label), "echo, %s", mode);
    print_row(label, echo, echo);

    BenchDevice device(paced);
    if (!device.start(bench_daemon_binary())) {
        fprintf(stderr, "at_roundtrip_bench: the daemon did not start\n");
        return false;
    }
    // The first forwarded command launches the application link (seconds).
    device.collect("AT+CTSA\r", 4000);
    for (const Command& c : COMMANDS) {
        std::string want = device.collect(c.text, 300);
        if (want.empty()) {
            fprintf(stderr, "at_roundtrip_bench: no reply to %s\n", visible(c.text).c_str());
            return false;
        }
        if (!paced)
            fprintf(stderr, "reply to %-12s %s\n", visible(c.text).c_str(), visible(want).c_str());
        std::vector<double> times;
        for (int i = -100; i < rounds; ++i) {
            Clock::time_point start = Clock::now();
            std::string got = device.exchange(c.text, want.size());
            double t = micros_since(start);
            if (got != want) {
                fprintf(stderr, "at_roundtrip_bench: %s answered %s, first %s\n",
                        visible(c.text).c_str(), visible(got).c_str(), visible(want).c_str());
                return false;
            }
            if (i >= 0)
                times.push_back(t);
        }
        snprintf(label, sizeof(label), "%s %s, %s", c.kind, visible(c.text).c_str(), mode);
        print_row(label, stats(times), echo);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    if (rounds < 1)
        rounds = 1;
    signal(SIGPIPE, SIG_IGN);
    printf("| round trip (us)              |    median |       p99 | x echo |\n");
    printf("|------------------------------|-----------|-----------|--------|\n");
    bool ok = measure(false, rounds) && measure(true, std::max(1, rounds / 4));
    return ok ? 0 : 1;
}
