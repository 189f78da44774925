// The router loop's chunk handling over a sequence of chunks, against an
// independent model of every send: "NA" for short and unknown chunks,
// nothing for the silent marker, a 256-byte record to the service
// application for forwarded rows (none for a chunk ending in 0x03 or longer
// than 4094 bytes), and the dispatcher's replies for the daemon's own rows.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dispatch_model.h"
#include "router_link.h"
#include "service_link.h"

namespace {

struct Expected {
    std::vector<std::string> router;
    std::vector<std::string> app;
    bool exact = true;  // false: a zero byte inside a dispatched chunk
};

Expected expect(const std::string& chunk) {
    const std::string na = AT_REPLY_NA;
    int n = static_cast<int>(chunk.size());
    if (n == 1 || (n == 2 && (chunk[1] == '\r' || chunk == "\r\n")))
        return {{na}, {}};
    std::string padded = chunk + std::string(4, '\0');
    int skipped = 0;
    int row = model::find_row(padded.data(), n, &skipped);
    if (row < 0) {
        if (n >= 3 && memcmp(chunk.data(), DR_SILENT_MARKER, 3) == 0)
            return {};
        return {{na}, {}};
    }
    const AtCommandEntry& e = at_command_table[row];
    if (e.path == DATA_PATH_DR_DEVICE_MANAGER) {
        if (chunk[n - 1] == 3 || n > DR_FORWARD_MAX)
            return {};
        std::string record(DRS_RECORD_SIZE, '\0');
        std::string text =
            std::to_string(e.command_length) + " " + std::string(padded.c_str() + skipped);
        memcpy(record.data(), text.data(), std::min<size_t>(text.size(), DRS_RECORD_SIZE - 1));
        return {{}, {record}};
    }
    if (chunk.find('\0') != std::string::npos)
        return {{}, {}, false};
    return {model::dispatch_sends(chunk, row), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    model::script = {};
    model::script.append = (in.u8() & 1) != 0;
    model::script.result = static_cast<int16_t>(in.u16());
    std::vector<uint8_t> text = in.bytes(in.u8());
    model::script.text.assign(text.begin(), text.end());

    int router[2], app[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, router) != 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, app) != 0)
        abort();
    dr_socket = router[0];
    drs_client_socket = app[0];
    drs_launched = 1;  // the link is up: no launch, no intent

    static char buffer[DR_RECV_MAX + 1];
    while (!in.empty()) {
        std::vector<uint8_t> chunk = in.bytes(1 + in.u16() % DR_RECV_MAX);
        if (chunk.empty())
            break;
        std::string c(chunk.begin(), chunk.end());
        Expected want = expect(c);
        memcpy(buffer, chunk.data(), chunk.size());
        handle_dr_chunk(buffer, static_cast<int>(chunk.size()));
        std::vector<std::string> got_router = model::drain(router[1]);
        std::vector<std::string> got_app = model::drain(app[1]);
        if (want.exact) {
            FUZZ_CHECK(got_router == want.router);
        } else {
            FUZZ_CHECK(got_router.size() <= 2);
        }
        FUZZ_CHECK(got_app == want.app);
        FUZZ_CHECK(current_path == DATA_PATH_DEFAULT);
        for (char b : buffer) FUZZ_CHECK(b == 0);
    }
    drs_client_socket = -1;
    dr_socket = -1;
    for (int fd : {router[0], router[1], app[0], app[1]}) close(fd);
    return 0;
}
