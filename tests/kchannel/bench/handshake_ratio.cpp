// The handshake's cost beside its floor, in one run, as a small program that
// also runs under qemu-arm: a whole comm_init against the kernel module
// stand-in in process, two BN_mod_exp_mont_consttime calls on the same kind
// of numbers (the channel's own share of the arithmetic), and two BN_mod_exp
// calls (what the stand-in computes for a handshake, off its path: its key
// pair ahead of it, the shared key on first use). Medians over interleaved
// rounds. Before each handshake the stand-in draws its next key pair, outside
// the timing, as a module does in the idle time between a phone's handshakes.
//
//   kchannel_handshake_ratio [ROUNDS] [SERIAL_ROUNDS] [any|one|kernel]
//
// "one" keeps every thread on the CPU the program starts on: the stand-in
// then answers on the caller's CPU as the kernel does inside the caller's
// system call, without waking another CPU for each message (the default,
// "any", lets the threads run anywhere). "kernel" talks to the real module
// through generic netlink instead of the stand-in (in the test guest, where
// the module is loaded; like the stand-in it draws its key pair ahead and
// derives the shared value at the first secure message; before each round
// the program waits until the module shows its next pair drawn, and prints
// that wait as key_pair_wait_us).
//
// Also measured: the set-up without the key agreement (comm_init_unsec:
// socket, bind, family lookup), and one round trip between two threads over
// a datagram socket pair, the hand-off that each of the handshake's three
// exchanges with the stand-in (bind, family lookup, key agreement) makes
// twice.
//
// Prints "name value" lines: times in microseconds, then the ratio.
#include <kchannel/comm.h>
#include <kmodule/standin.h>

#include <kchannel_modulus.h>

#include "channel.h"
#include "dhe.h"

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <sched.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Random operands as a handshake has them: a base below the modulus and a
// 65-byte exponent with its last byte zero.
struct Operands {
    uint8_t base[DHE_NUM_LEN] = {};
    uint8_t exp[DHE_NUM_LEN] = {};
    void draw(const BIGNUM* p) {
        BIGNUM* b = BN_new();
        BN_rand_range(b, p);
        BN_bn2binpad(b, base, DHE_NUM_LEN);
        BN_free(b);
        RAND_bytes(exp, DHE_NUM_LEN - 1);
        exp[DHE_NUM_LEN - 1] = 0;
    }
};

// Two exponentiations of one kind, as a handshake side makes them.
double time_pair(const BIGNUM* p, const Operands& o, BN_CTX* ctx, bool consttime) {
    BIGNUM* b = BN_bin2bn(o.base, DHE_NUM_LEN, nullptr);
    BIGNUM* e = BN_bin2bn(o.exp, DHE_NUM_LEN, nullptr);
    BIGNUM* g = BN_new();
    BIGNUM* r = BN_new();
    BN_set_word(g, 5);
    if (consttime)
        BN_set_flags(e, BN_FLG_CONSTTIME);
    Clock::time_point start = Clock::now();
    if (consttime) {
        BN_mod_exp_mont_consttime(r, g, e, p, ctx, nullptr);
        BN_mod_exp_mont_consttime(r, b, e, p, ctx, nullptr);
    } else {
        BN_mod_exp(r, g, e, p, ctx);
        BN_mod_exp(r, b, e, p, ctx);
    }
    double t = micros_since(start);
    BN_free(r);
    BN_free(g);
    BN_free(e);
    BN_free(b);
    return t;
}

// The real module's clients file ends in "... next=1" once its next key pair
// is drawn. Waits up to timeout_ms for it.
bool module_key_pair_drawn(int timeout_ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        std::ifstream in("/sys/kernel/debug/ovrel_comm/clients");
        std::string line, last;
        while (std::getline(in, line)) last = line;
        if (last.find(" next=1") != std::string::npos)
            return true;
        usleep(2000);
    } while (Clock::now() < end);
    return false;
}

// Median round trip of one byte between this thread and an echoing one.
double handoff_round_trip(int rounds) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    std::thread echo([fd = sv[1]] {
        char c;
        while (read(fd, &c, 1) == 1 && c != 'q')
            if (write(fd, &c, 1) != 1)
                break;
    });
    std::vector<double> times;
    char c = 'x';
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point start = Clock::now();
        if (write(sv[0], &c, 1) != 1 || read(sv[0], &c, 1) != 1)
            break;
        times.push_back(micros_since(start));
    }
    c = 'q';
    if (write(sv[0], &c, 1) != 1)
        shutdown(sv[0], SHUT_RDWR);
    echo.join();
    close(sv[0]);
    close(sv[1]);
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 200;
    int serial_rounds = argc > 2 ? atoi(argv[2]) : 3;
    std::string_view mode = argc > 3 ? argv[3] : "any";
    bool one_cpu = mode == "one", kernel = mode == "kernel";
    if (rounds < 1)
        rounds = 1;
    if (one_cpu) {
        // Threads started from here on inherit the set.
        cpu_set_t set;
        CPU_ZERO(&set);
        int cpu = sched_getcpu();
        CPU_SET(cpu >= 0 ? cpu : 0, &set);
        if (sched_setaffinity(0, sizeof(set), &set) != 0) {
            perror("sched_setaffinity");
            return 1;
        }
    }

    char tmpl[] = "/tmp/kchannel-ratio-XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    std::string dir = tmpl;
    std::unique_ptr<kmodule::Standin> standin;
    if (kernel) {
        unsetenv("TRAMIX_KMODULE_SOCKET");
    } else {
        setenv("TRAMIX_KMODULE_SOCKET", (dir + "/kmodule.sock").c_str(), 1);
        standin = std::make_unique<kmodule::Standin>(dir + "/kmodule.sock");
    }
    setenv("ANDROID_LOG_FILE", "/dev/null", 1);

    BIGNUM* p = nullptr;
    BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
    BN_CTX* ctx = BN_CTX_new();
    Operands o;
    std::vector<double> handshake, setup, consttime, plain, calc, serial, key_pair_wait;
    int failures = 0;
    for (int i = -3; i < rounds; ++i) {  // three rounds to warm up
        if (standin && !standin->draw_key_pair()) {
            fprintf(stderr, "kchannel_handshake_ratio: the stand-in drew no key pair\n");
            return 1;
        }
        // The module draws its next key pair in the idle time a phone has
        // between handshakes: wait until it shows the pair drawn.
        if (kernel) {
            Clock::time_point idle = Clock::now();
            if (!module_key_pair_drawn(10000)) {
                fprintf(stderr, "kchannel_handshake_ratio: the module drew no key pair\n");
                return 1;
            }
            if (i >= 0)
                key_pair_wait.push_back(micros_since(idle));
        }
        Clock::time_point start = Clock::now();
        int rc = comm_init();
        double t = micros_since(start);
        comm_deinit();
        // The same set-up without the key agreement: socket, bind, family
        // lookup (comm_deinit leaves the channel marked ready).
        comm_ready = 0;
        start = Clock::now();
        rc |= comm_init_unsec();
        double u = micros_since(start);
        comm_deinit();
        if (standin)
            standin->command("RESET");
        failures += rc != 0;
        o.draw(p);
        double c = time_pair(p, o, ctx, true);
        double b = time_pair(p, o, ctx, false);
        uint8_t out[DHE_NUM_LEN];
        start = Clock::now();
        dhe_calc(o.exp, out, o.base);
        double d = micros_since(start);
        if (i < 0)
            continue;
        handshake.push_back(t);
        setup.push_back(u);
        consttime.push_back(c);
        plain.push_back(b);
        calc.push_back(d);
    }
    for (int i = 0; i < serial_rounds; ++i) {
        o.draw(p);
        uint8_t out[DHE_NUM_LEN];
        Clock::time_point start = Clock::now();
        dhe_calc_serial(o.exp, out, o.base);
        serial.push_back(micros_since(start));
    }
    comm_ready = 0;
    standin.reset();
    std::filesystem::remove_all(dir);
    BN_CTX_free(ctx);
    BN_free(p);
    if (failures) {
        fprintf(stderr, "kchannel_handshake_ratio: %d handshakes failed\n", failures);
        return 1;
    }

    double h = median(handshake), c = median(consttime), b = median(plain);
    printf("rounds %d\n", rounds);
    printf("mode %.*s\n", static_cast<int>(mode.size()), mode.data());
    printf("dhe_calc_us %.1f\n", median(calc));
    printf("dhe_calc_serial_us %.1f\n", median(serial));
    printf("consttime_pair_us %.1f\n", c);
    printf("bn_mod_exp_pair_us %.1f\n", b);
    printf("handshake_us %.1f\n", h);
    printf("setup_us %.1f\n", median(setup));
    printf("handoff_rtt_us %.1f\n", handoff_round_trip(rounds));
    if (kernel)
        printf("key_pair_wait_us %.1f\n", median(key_pair_wait));
    printf("handshake_ratio %.2f\n", h / c);
    return 0;
}
