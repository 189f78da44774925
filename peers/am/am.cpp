// Stand-in of the platform's `am` tool inside the device sandbox. Each call
// appends its command line to /dev/peers/am.log and tells the test (or the
// simulated device) through the datagram socket /dev/peers/am.events, which
// acts for the applications behind the intents (it starts the service
// application stand-in, for one). When /dev/peers/am.slow holds a number of
// milliseconds, the call then takes that long and appends "finished <line>"
// at its end, so a test can see a run cut off.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char LOG_PATH[] = "/dev/peers/am.log";
constexpr char EVENTS_PATH[] = "/dev/peers/am.events";
constexpr char SLOW_PATH[] = "/dev/peers/am.slow";

void append_line(const std::string& line) {
    if (FILE* f = fopen(LOG_PATH, "a")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

void notify(const std::string& line) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, EVENTS_PATH, sizeof(EVENTS_PATH));
    sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    close(fd);
}

long slow_milliseconds() {
    FILE* f = fopen(SLOW_PATH, "r");
    if (!f)
        return 0;
    char text[32] = {};
    size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = 0;
    char* end = nullptr;
    long ms = strtol(text, &end, 10);
    return end == text || ms < 0 ? 0 : ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    append_line(line);
    notify(line);
    if (long ms = slow_milliseconds(); ms > 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        append_line("finished " + line);
    }
    return 0;
}
