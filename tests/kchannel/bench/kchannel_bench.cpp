// The channel's costs in one run: the key agreement's exponentiation (the
// constant-time form and the byte-serial reference) beside OpenSSL's
// BN_mod_exp and BN_mod_exp_mont_consttime on the same numbers, a whole handshake against the
// kernel module stand-in, and a secure send with its answer received.
#include <kchannel/comm.h>
#include <kmodule/standin.h>

#include <kchannel_modulus.h>

#include "channel.h"
#include "dhe.h"
#include "transport.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Operands are drawn once per benchmark and reused on every iteration, so each benchmark times the
// same numbers. The base is drawn uniformly below the modulus. Only the first 64 exponent bytes
// are random; the zero initialiser leaves the rest zero.
struct Operands {
    uint8_t base[DHE_NUM_LEN] = {};
    uint8_t exp[DHE_NUM_LEN] = {};
    Operands() {
        // Called before any dhe_calc or dhe_calc_serial call, because every benchmark that uses
        // them builds an Operands first.
        dhe_init();
        BIGNUM* p = nullptr;
        BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
        BIGNUM* b = BN_new();
        BN_rand_range(b, p);
        BN_bn2binpad(b, base, DHE_NUM_LEN);
        RAND_bytes(exp, 64);  // as the session draws it: 65 bytes, the last one zero
        BN_free(b);
        BN_free(p);
    }
};

// Times one constant-time key-agreement exponentiation per iteration. DoNotOptimize keeps the
// output live, so the compiler cannot drop the call as unused.
void BM_dhe_calc(benchmark::State& state) {
    Operands o;
    uint8_t out[DHE_NUM_LEN];
    for (auto _ : state) {
        dhe_calc(o.exp, out, o.base);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_dhe_calc)->Unit(benchmark::kMillisecond);

// Same loop as BM_dhe_calc, but with the byte-serial reference form, so the two timings compare
// directly.
void BM_dhe_calc_serial(benchmark::State& state) {
    Operands o;
    uint8_t out[DHE_NUM_LEN];
    for (auto _ : state) {
        dhe_calc_serial(o.exp, out, o.base);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_dhe_calc_serial)->Unit(benchmark::kMillisecond);

// Shared body of the two OpenSSL benchmarks. The modulus and operands become BIGNUMs before the
// loop, so only the exponentiation is timed. Unlike time_pair in handshake_ratio.cpp, each
// iteration makes one exponentiation, not two.
void mod_exp(benchmark::State& state, bool consttime) {
    Operands o;
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
    BIGNUM* b = BN_bin2bn(o.base, DHE_NUM_LEN, nullptr);
    BIGNUM* e = BN_bin2bn(o.exp, DHE_NUM_LEN, nullptr);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    // The exponent carries BN_FLG_CONSTTIME only in the constant-time variant; the plain
    // BN_mod_exp run leaves it unset.
    if (consttime)
        BN_set_flags(e, BN_FLG_CONSTTIME);
    for (auto _ : state) {
        if (consttime)
            BN_mod_exp_mont_consttime(r, b, e, p, ctx, nullptr);
        else
            BN_mod_exp(r, b, e, p, ctx);
        benchmark::DoNotOptimize(r);
    }
    BN_CTX_free(ctx);
    BN_free(r);
    BN_free(e);
    BN_free(b);
    BN_free(p);
}
void BM_BN_mod_exp(benchmark::State& state) {
    mod_exp(state, false);
}
BENCHMARK(BM_BN_mod_exp)->Unit(benchmark::kMillisecond);

void BM_BN_mod_exp_mont_consttime(benchmark::State& state) {
    mod_exp(state, true);
}
BENCHMARK(BM_BN_mod_exp_mont_consttime)->Unit(benchmark::kMillisecond);

// A stand-in in a fresh directory with the channel pointed at it.
struct Module {
    std::string dir;
    std::unique_ptr<kmodule::Standin> standin;
    Module() {
        char tmpl[] = "/tmp/kchannel-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("TRAMIX_KMODULE_SOCKET", (dir + "/kmodule.sock").c_str(), 1);
        setenv("ANDROID_LOG_FILE", "/dev/null", 1);
        standin = std::make_unique<kmodule::Standin>(dir + "/kmodule.sock");
    }
    ~Module() {
        comm_deinit();
        comm_ready = 0;
        standin.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_comm_init_handshake(benchmark::State& state) {
    Module m;
    for (auto _ : state) {
        if (comm_init() != 0)
            state.SkipWithError("comm_init failed");
        state.PauseTiming();
        comm_deinit();
        m.standin->command("RESET");
        m.standin->draw_key_pair();  // the module's arithmetic off the path
        state.ResumeTiming();
    }
}
BENCHMARK(BM_comm_init_handshake)->Unit(benchmark::kMillisecond);

void BM_secure_send_and_receive(benchmark::State& state) {
    Module m;
    if (comm_init() != 0) {
        state.SkipWithError("comm_init failed");
        return;
    }
    m.standin->command("ON 8 0 EVENT secure 6 0102030405060708");
    uint8_t record[336] = {1, 2, 3};
    int n = 0;
    for (auto _ : state) {
        if (comm_send_secure(8, record, sizeof(record)) != 0)
            state.SkipWithError("send failed");
        void* out = nullptr;
        if (comm_receive(&out) != 6)
            state.SkipWithError("receive failed");
        if (++n % 1000 == 0) {  // keep the stand-in's record list small
            state.PauseTiming();
            // The rule is set again after RESET so that the following sends are still answered.
            m.standin->command("RESET");
            m.standin->command("ON 8 0 EVENT secure 6 0102030405060708");
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_secure_send_and_receive)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
