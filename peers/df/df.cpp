// Stand-in of the platform's df tool inside the device sandbox. It prints
// the bytes of /dev/peers/df.out as they stand (nothing when the file is
// missing), then exits with the number in /dev/peers/df.status (0 when that
// file is missing), so a test can script both the output and a failure.
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char OUTPUT_PATH[] = "/dev/peers/df.out";
constexpr char STATUS_PATH[] = "/dev/peers/df.status";

}  // namespace

int main() {
    if (FILE* in = fopen(OUTPUT_PATH, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) fwrite(chunk, 1, n, stdout);
        fclose(in);
    }
    int status = 0;
    if (FILE* in = fopen(STATUS_PATH, "r")) {
        char text[16] = {};
        size_t n = fread(text, 1, sizeof(text) - 1, in);
        fclose(in);
        text[n] = 0;
        char* end = nullptr;
        long value = strtol(text, &end, 10);
        status = end == text ? 0 : static_cast<int>(value & 0xff);
    }
    fflush(stdout);
    return status;
}
