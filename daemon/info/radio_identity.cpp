// The protected identity store of the radio layer: small AES-128-CBC files
// under /data/misc/radio with a key file and an IV file beside them, read and
// deciphered afresh on every request; and "AT+CIMI", "AT+GSN", "AT+CGSN" and
// "AT+IMEINUM", which answer from them.
#include "radio_identity.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <openssl/aes.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "daemon_log.h"
#include "handlers.h"

namespace {

constexpr char AESKEY_FILE[] = "/data/misc/radio/mgzc";
constexpr char IV_FILE[] = "/data/misc/radio/dakl";
constexpr char IMSI_PATH[] = "/data/misc/radio/kmem";
constexpr char IMEI_PATH[] = "/data/misc/radio/ahrh";
constexpr char CDMA_IDENTITY_PATH[] = "/data/misc/radio/dakl2";

constexpr int AES_BLOCK = 16;  // also the key's length: AES-128
static_assert(AES_BLOCK == AES_BLOCK_SIZE);
constexpr int VALUE_MAX = 32;  // two blocks: all of a value file that is read

struct IdentityFile {
    int bit;
    const char* path;
};

// In the order in which a mask's files are tried.
constexpr IdentityFile IDENTITY_FILES[] = {
    {2, IMEI_PATH},
    {4, IMSI_PATH},
    {8, "/data/misc/radio/dlnk"},
    {16, CDMA_IDENTITY_PATH},
    {32, "/data/misc/radio/kmem2"},
    {64, "/data/misc/radio/dlnk2"},
};

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// Reads up to n bytes of path into out (left as it was where nothing comes);
// the byte count, or -1 when the file does not open. A failed read counts as
// nothing read.
int read_file_start(const char* path, unsigned char* out, int n) {
    Fd f(open(path, O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return -1;
    int total = 0;
    while (total < n) {
        ssize_t r = read(f.fd, out + total, static_cast<size_t>(n - total));
        if (r <= 0)
            break;
        total += static_cast<int>(r);
    }
    return total;
}

// Deciphers the value file's bytes (in a buffer zero-filled past them, of
// at least two blocks) into plain (at least count + 1 bytes, zero-filled by
// the caller).
void decrypt_value(const unsigned char* cipher, int count, unsigned char* plain) {
    radio_aes_crypt(cipher, plain, count, 0);
}

}  // namespace

int radio_aes_crypt(const unsigned char* in, unsigned char* out, int count, int direction) {
    std::array<unsigned char, AES_BLOCK> key = {};
    std::array<unsigned char, AES_BLOCK> iv = {};
    if (read_file_start(AESKEY_FILE, key.data(), AES_BLOCK) < 0)
        LOGE("Error opening file AESKEY_FILE\n");
    if (read_file_start(IV_FILE, iv.data(), AES_BLOCK) < 0)
        LOGE("Error opening file IV_FILE\n");

    if (count < 0 || !in || !out)
        return direction != 0 ? -1 : -2;
    AES_KEY schedule;
    if (direction != 0) {
        if (AES_set_encrypt_key(key.data(), 8 * AES_BLOCK, &schedule) != 0)
            return -1;
    } else if (AES_set_decrypt_key(key.data(), 8 * AES_BLOCK, &schedule) != 0) {
        return -2;
    }
    // A last partial block: enciphering fills it with zero bytes, deciphering
    // takes it whole from in, which the callers' buffers make zero past count.
    AES_cbc_encrypt(in, out, static_cast<size_t>(count), &schedule, iv.data(),
                    direction != 0 ? AES_ENCRYPT : AES_DECRYPT);
    return 1;
}

int read_radio_identity(char* destination, int mask) {
    if (!destination)
        return 0;
    std::array<unsigned char, 100> cipher = {};
    int count = -1;
    for (const IdentityFile& file : IDENTITY_FILES) {
        if (!(mask & file.bit))
            continue;
        count = read_file_start(file.path, cipher.data(), VALUE_MAX);
        if (count >= 0)
            break;
    }
    if (count < 0) {
        LOGE("Error opening file for %d \n", mask);
        return 0;
    }
    LOGD("Opened file for %d \n", mask);
    std::array<unsigned char, VALUE_MAX + 1> plain = {};
    decrypt_value(cipher.data(), count, plain.data());
    // The text up to its first zero byte, and a zero after it: at most 33 bytes.
    size_t n = strnlen(reinterpret_cast<const char*>(plain.data()), VALUE_MAX);
    memcpy(destination, plain.data(), n);
    destination[n] = 0;
    return static_cast<int>(n);
}

int dr_process_cimi(char* buffer, int length) {
    std::array<unsigned char, 256> cipher = {};
    std::array<unsigned char, VALUE_MAX + 1> plain = {};
    int count = read_file_start(IMSI_PATH, cipher.data(), VALUE_MAX);
    if (count >= 0) {
        LOGD("Opened file %s\n", IMSI_PATH);
        decrypt_value(cipher.data(), count, plain.data());
    } else {
        LOGE("Error opening file %s\n", IMSI_PATH);
    }
    // No blank after the colon and no line end after the value.
    char reply[50] = "\r\n+CIMI:";
    size_t prefix = strlen(reply);
    size_t n = strnlen(reinterpret_cast<const char*>(plain.data()), VALUE_MAX);
    memcpy(reply + prefix, plain.data(), n);
    return at_reply_append(buffer, length, reply, static_cast<int>(prefix + n));
}

int dr_process_gsn(char* buffer, int length) {
    char phone_type[PROPERTY_VALUE_MAX] = {};
    property_get("gsm.current.phone-type", phone_type, "1");
    const char* path = strcmp(phone_type, "2") == 0 ? CDMA_IDENTITY_PATH : IMEI_PATH;
    std::array<unsigned char, 100> cipher = {};
    int count = read_file_start(path, cipher.data(), VALUE_MAX);
    if (count < 0) {
        LOGE("Error opening file %s\n", path);
        return length;
    }
    LOGD("Opened file %s\n", path);
    if (count == 0)
        return length;
    // Every deciphered byte goes out, the zero fill up to the block included.
    std::array<unsigned char, 100> plain = {};
    decrypt_value(cipher.data(), count, plain.data());
    return at_reply_append(buffer, length, reinterpret_cast<const char*>(plain.data()), count);
}
