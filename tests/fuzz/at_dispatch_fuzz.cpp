// The command lookup and the dispatcher: the row found against a lookup by
// hand, and every send to the router against the replies a scripted
// handler should lead to. The receive buffer is an exact-size heap block.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dispatch_model.h"
#include "router_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    model::script = {};
    model::script.append = (in.u8() & 1) != 0;
    model::script.result = static_cast<int16_t>(in.u16()) * ((in.u8() & 1) ? 1 : 3);
    std::vector<uint8_t> text = in.bytes(in.u16() % (AT_REPLY_MAX + 64));
    model::script.text.assign(text.begin(), text.end());
    std::vector<uint8_t> chunk = in.bytes(DR_RECV_MAX);
    if (chunk.empty())
        return 0;

    auto* buffer = static_cast<char*>(calloc(DR_RECV_MAX + 1, 1));
    memcpy(buffer, chunk.data(), chunk.size());
    int n = static_cast<int>(chunk.size());
    int skipped = 0;
    int want_row = model::find_row(buffer, n, &skipped);
    int length = n, row = 0;
    int path = find_path(buffer, &length, &row);
    FUZZ_CHECK(row == want_row);
    if (row < 0) {
        FUZZ_CHECK(path == DATA_PATH_DEFAULT);
        free(buffer);
        return 0;
    }
    FUZZ_CHECK(length == at_command_table[row].command_length);
    FUZZ_CHECK(path == at_command_table[row].path);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    dr_socket = fds[0];
    std::string sent_chunk(chunk.begin(), chunk.end());
    std::vector<std::string> want = model::dispatch_sends(sent_chunk, row);
    process_at_command(buffer, n, row);
    std::vector<std::string> got = model::drain(fds[1]);
    if (sent_chunk.find('\0') == std::string::npos) {
        FUZZ_CHECK(got == want);
    } else {
        // A zero byte inside the chunk moves the prefix: no send is larger
        // than the reply area, and there are at most two.
        FUZZ_CHECK(got.size() <= 2);
        for (const auto& s : got) FUZZ_CHECK(s.size() <= AT_REPLY_MAX);
    }
    dr_socket = -1;
    close(fds[0]);
    close(fds[1]);
    free(buffer);
    return 0;
}
