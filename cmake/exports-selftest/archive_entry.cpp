// An exported name that lives alone in a static library member and that
// nothing in the library calls (like the channel's responder handshake):
// listing it must be enough to have it linked in and exported.
extern "C" __attribute__((visibility("default"))) int archive_entry(int value) {
    return value ^ 0x5a;
}
