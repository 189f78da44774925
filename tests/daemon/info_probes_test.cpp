// The market probes and the identity store's cipher over tables. The probes
// read absolute device paths, so they run in a child chrooted into a
// laid-out directory and report through a pipe.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "device_root.h"
#include "current_user.h"
#include "market.h"
#include "pc_sync_status.h"
#include "radio_identity.h"

namespace {

void put(int fd, const std::string& text) {
    // Writes to the pipe that DeviceRoot::run hands to the child. The parent gets every put joined
    // into one string.
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
}

struct CustomerCase {
    const char* name;
    std::string file;
    std::string text;  // what get_customer gives for the SalesCode tag
};

// Only the first line holding the opening tag is searched, and the closing tag must be on that
// same line. A 200-byte destination keeps at most 199 characters and a zero.
TEST(GetCustomer, TextBetweenTheTagsOfTheFirstLineWithTheOpeningTag) {
    const CustomerCase cases[] = {
        {"plain", "<SalesCode>XAS</SalesCode>\n", "XAS"},
        {"indented", "      <SalesCode>SPR</SalesCode>\n", "SPR"},
        {"after_other_lines", "<?xml?>\n<CustomerData>\n <SalesCode>VZW</SalesCode>\n", "VZW"},
        {"closing_tag_on_next_line", "<SalesCode>XAS\n</SalesCode>\n", ""},
        {"first_line_counts_even_when_broken", "<SalesCode>XAS\n<SalesCode>SPR</SalesCode>\n", ""},
        {"empty_text", "<SalesCode></SalesCode>\n", ""},
        {"no_tag", "<Region>LA</Region>\n", ""},
        {"no_line_feed_at_the_end", "<SalesCode>KOR</SalesCode>", "KOR"},
        {"after_a_line_of_2000", std::string(2000, ' ') + "\n<SalesCode>DCM</SalesCode>\n", "DCM"},
        // 250 characters between the tags: the first 199 are kept.
        {"text_of_250_cut_to_199", "<SalesCode>" + std::string(250, 'A') + "</SalesCode>\n",
         std::string(199, 'A')},
    };
    char dir_pattern[] = "/tmp/custXXXXXX";
    // mkdtemp replaces the XXXXXX in dir_pattern in place and returns it.
    std::string dir = mkdtemp(dir_pattern);
    std::string path = dir + "/customer.xml";
    for (const CustomerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case truncates the same file, so no text from an earlier case remains.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        // Zeroed, so a case that copies nothing reads back as the empty string.
        char text[200] = {};
        get_customer("<SalesCode>", "</SalesCode>", text, path.c_str());
        EXPECT_EQ(std::string(text), c.text);
    }
    // A missing file, and a path of 50 characters or more, leave the
    // destination as it was.
    char text[200] = "kept";
    get_customer("<SalesCode>", "</SalesCode>", text, (dir + "/missing.xml").c_str());
    EXPECT_STREQ(text, "kept");
    // The directory plus 61 more characters is at least 50, the length the comment above says is
    // refused.
    std::string long_path = dir + "/" + std::string(60, 'p');
    std::ofstream(long_path) << "<SalesCode>XAS</SalesCode>\n";
    get_customer("<SalesCode>", "</SalesCode>", text, long_path.c_str());
    EXPECT_STREQ(text, "kept");
    // Removes the directory and both files.
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

struct FeatureCase {
    const char* name;
    // nullopt means customer.xml is never written into the root.
    std::optional<std::string> file;
    int sales;
    int region;
    int country;
};

TEST(InitFeature, SalesCodeGroupsRegionAndCountry) {
    std::vector<FeatureCase> cases = {
        {"no_file", std::nullopt, 0, 0, 0},
        {"vmu_la_usa", "<SalesCode>VMU</SalesCode>\n<Region>LA</Region>\n<Country>USA</Country>\n",
         3, 1, 0},
        {"whole_text_must_match", "<SalesCode>SPRX</SalesCode>\n<Region>LAX</Region>\n", 0, 0, 0},
        {"case_sensitive", "<SalesCode>kor</SalesCode>\n<Country>Korea</Country>\n", 0, 0, 0},
        {"korea", "<SalesCode>KOR</SalesCode><Country>KOREA</Country>\n", 1, 0, 1},
    };
    // The expected Salescode for each code. XXX stands for an unlisted code, which gives 0.
    const std::pair<const char*, int> groups[] = {
        {"KOR", 1},   {"VZW", 2},   {"SPR", 3},   {"XAS", 3},   {"BST", 3},   {"VMU", 3},
        {"CTC", 4},   {"DCM", 5},   {"KDI", 6},   {"CHN", 7},   {"CHM", 8},   {"CHU", 9},
        {"CHC", 10},  {"USC", 101}, {"MTR", 102}, {"CRI", 103}, {"XAR", 104}, {"TFN", 105},
        {"TMB", 106}, {"CSP", 107}, {"XXX", 0},
    };
    // These cases hold only a SalesCode line, so region and country stay 0.
    for (auto [code, group] : groups)
        cases.push_back({code, std::string("<SalesCode>") + code + "</SalesCode>\n", group, 0, 0});
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so the file from one case cannot show up in the next.
        DeviceRoot root;
        if (c.file)
            root.write("/system/csc/customer.xml", *c.file);
        std::string out = root.run([](int fd) {
            // 55 is not an expected value, so any variable that init_Feature leaves untouched
            // shows up. The change stays inside the child.
            Salescode = Regioncode = Countrycode = 55;  // every value is replaced
            init_Feature();
            put(fd, std::to_string(Salescode) + " " + std::to_string(Regioncode) + " " +
                        std::to_string(Countrycode));
        });
        EXPECT_EQ(out, std::to_string(c.sales) + " " + std::to_string(c.region) + " " +
                           std::to_string(c.country));
    }
}

TEST(StatusFiles, ReadAsTheyAreAndInsideTheBuffer) {
    DeviceRoot root;
    root.write("/data/data/com.zyl.android.Lirn/lirn_lock_status.dat", "False");
    root.write("/data/data/com.zyl.android.Lirn/lirn_limit_status.dat", std::string(150, 'T'));
    std::string out = root.run([](int fd) {
        char buffer[101];
        memset(buffer, '#', sizeof(buffer));
        // A return of 1 with "[False]" shows the text was read exactly and ended with a zero.
        int ok = dr_process_get_lock_status(buffer, 100);
        put(fd, std::to_string(ok) + "[" + buffer + "]");
        memset(buffer, '#', sizeof(buffer));
        // The zero at buffer[100] stops strlen. A result of 99 rather than 100 shows that the
        // reader put its zero at index 99 for the 150-byte file.
        buffer[100] = 0;
        ok = dr_process_get_itpoicy_lock_status(buffer, 100);
        // 99 bytes and a zero; the byte past the buffer is untouched.
        put(fd, std::to_string(ok) + "[" + std::to_string(strlen(buffer)) + "]");
    });
    EXPECT_EQ(out, "1[False]1[99]");
    DeviceRoot empty;
    // With no file, the reader returns 0 and the buffer keeps "kept".
    EXPECT_EQ(empty.run([](int fd) {
        char buffer[100] = "kept";
        put(fd, std::to_string(dr_process_get_lock_status(buffer, 100)) + buffer);
    }),
              "0kept");
}

// How many bytes each reader reports: those read, zero bytes among them,
// and the buffer's length for a file that does not fit it with a zero.
TEST(StatusFiles, CountOfTheBytesRead) {
    struct Case {
        const char* name;
        std::string content;
        int count;
    };
    // Pads with zero bytes, to test that the count includes zeros inside the file.
    auto padded = [](const char* text, size_t size) {
        std::string s = text;
        s.resize(size, '\0');
        return s;
    };
    // 99 bytes fit with a zero and count 99. 100 and 150 bytes do not fit a 100-byte buffer with a
    // zero, so both count 100.
    const Case cases[] = {
        {"answer", "True", 4},
        {"empty", "", 0},
        {"answer_and_a_zero_byte", padded("True", 5), 5},
        {"ninety_nine_bytes", padded("True", 99), 99},
        {"hundred_bytes", padded("True", 100), 100},
        {"longer", std::string(150, 'T'), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRoot root;
        root.write("/data/data/com.zyl.android.Lirn/lirn_lock_status.dat", c.content);
        root.write("/data/data/com.zyl.android.Lirn/lirn_limit_status.dat", c.content);
        std::string out = root.run([](int fd) {
            char buffer[100];
            int count = -1;
            // The three-argument form also reports the count. It starts at -1, so a count that is
            // never set shows up.
            int ok = dr_process_get_lock_status(buffer, 100, &count);
            put(fd, std::to_string(ok) + ":" + std::to_string(count) + " ");
            count = -1;
            ok = dr_process_get_itpoicy_lock_status(buffer, 100, &count);
            put(fd, std::to_string(ok) + ":" + std::to_string(count));
        });
        EXPECT_EQ(out, "1:" + std::to_string(c.count) + " 1:" + std::to_string(c.count));
    }
}

// Lowercase hex, two digits per byte, so binary mismatches print readably.
std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// What `openssl enc -aes-128-cbc` makes of whole blocks of data, without
// padding: enciphered, or deciphered when decipher is true.
std::string openssl_cbc(const std::string& key, const std::string& iv, const std::string& data,
                        bool decipher = false) {
    // Works in a fresh temporary directory: it writes data to in, runs openssl, reads out, then
    // removes the directory.
    char pattern[] = "/tmp/aesXXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/in", std::ios::binary) << data;
    // -nopad makes openssl refuse input that is not a whole number of 16-byte blocks, so callers
    // pass zero_filled data. Key and IV go in as hex.
    std::string command = std::string("openssl enc -aes-128-cbc ") + (decipher ? "-d " : "") +
                          "-nopad -K " + hex(key) + " -iv " + hex(iv) + " -in " + dir +
                          "/in -out " + dir + "/out";
    // EXPECT rather than ASSERT, so a failed command still returns whatever out holds, possibly
    // nothing.
    EXPECT_EQ(system(command.c_str()), 0);
    std::stringstream out;
    out << std::ifstream(dir + "/out", std::ios::binary).rdbuf();
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    return out.str();
}

std::string openssl_encrypt(const std::string& key, const std::string& iv,
                            const std::string& plain) {
    // plain must already be whole blocks.
    return openssl_cbc(key, iv, plain);
}

// The first count bytes of data, then zero bytes up to a whole block.
std::string zero_filled(const std::string& data, size_t count) {
    std::string block = data.substr(0, count);
    // Rounds up to a multiple of 16: count 20 becomes 32, count 5 becomes 16.
    block.resize((count + 15) / 16 * 16, '\0');
    return block;
}

struct CipherCase {
    const char* name;
    std::string key;
    std::string iv;
    std::string plain;
    size_t count;  // bytes given to radio_aes_crypt
};

// Both ways against the openssl command. A count that is not a whole number
// of blocks takes its last block as filled with zero bytes: the input
// buffers here are zero past count, as the daemon's are.
TEST(RadioAesCrypt, MatchesTheOpensslCommandBothWays) {
    // partial_last_block enciphers bytes 16..19 followed by 12 zeros as its second block, and only
    // the first 20 cipher bytes are compared.
    const CipherCase cases[] = {
        {"one_block", "0123456789abcdef", "fedcba9876543210", std::string("310150123456789\0", 16),
         16},
        {"two_blocks_zero_fill", "radio-key-16byte", "radio-iv-16bytes",
         std::string("352099001761481") + std::string(17, '\0'), 32},
        {"binary_key",
         std::string("\x00\xff\x10\x80\x7f\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 16),
         std::string(16, '\x5a'), std::string(48, '7'), 48},
        {"partial_last_block", "radio-key-16byte", "radio-iv-16bytes",
         "0123456789abcdefghijklmnopqrstuv", 20},
        {"partial_first_block", "radio-key-16byte", "radio-iv-16bytes", "0123456789abcdef", 5},
    };
    for (const CipherCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected cipher is openssl's output over the zero-filled plain text, cut to count
        // bytes.
        const std::string cipher =
            openssl_cbc(c.key, c.iv, zero_filled(c.plain, c.count)).substr(0, c.count);
        // The cut cipher is zero-filled again before openssl deciphers it. When count is not a
        // whole block, the result differs from c.plain.
        const std::string plain =
            openssl_cbc(c.key, c.iv, zero_filled(cipher, c.count), true).substr(0, c.count);
        DeviceRoot root;
        // The key goes to /data/misc/radio/mgzc and the IV to /data/misc/radio/dakl inside the
        // root. The expected bytes come from openssl with these values.
        root.write("/data/misc/radio/mgzc", c.key);
        root.write("/data/misc/radio/dakl", c.iv);
        std::string out = root.run([&c, &cipher](int fd) {
            // Zeroed 64-byte buffers, so the bytes past count are zero, as the daemon's are.
            unsigned char plain_in[64] = {};
            unsigned char cipher_in[64] = {};
            unsigned char cipher_out[64] = {};
            unsigned char plain_out[64] = {};
            memcpy(plain_in, c.plain.data(), c.count);
            memcpy(cipher_in, cipher.data(), c.count);
            int n = static_cast<int>(c.count);
            // A last argument of 1 enciphers and 0 deciphers. Both calls are expected to return 1,
            // giving the leading "11".
            int r1 = radio_aes_crypt(plain_in, cipher_out, n, 1);
            int r2 = radio_aes_crypt(cipher_in, plain_out, n, 0);
            put(fd, std::to_string(r1) + std::to_string(r2));
            put(fd, std::string(reinterpret_cast<char*>(cipher_out), c.count));
            put(fd, std::string(reinterpret_cast<char*>(plain_out), c.count));
            // Deciphering writes nothing past count.
            put(fd, std::to_string(std::count(plain_out + c.count, plain_out + 64, 0)));
        });
        // Compares in hex, so a mismatch in binary data is readable.
        EXPECT_EQ(hex(out), hex("11" + cipher + plain + std::to_string(64 - c.count)));
        // Only whole blocks come back to the original, because cutting the cipher to count loses
        // part of a last partial block.
        if (c.count % 16 == 0) {
            EXPECT_EQ(hex(plain), hex(c.plain)) << "whole blocks come back as they were";
        }
    }
}

TEST(ReadRadioIdentity, FirstFileOfTheMaskThatOpens) {
    const std::string key(16, 'k');
    const std::string iv(16, 'v');
    DeviceRoot root;
    root.write("/data/misc/radio/mgzc", key);
    root.write("/data/misc/radio/dakl", iv);
    // Zero-pads the text to 32 bytes, two whole blocks, then enciphers it with the key and IV
    // written above.
    auto value = [&](const std::string& text) {
        std::string plain = text;
        plain.resize(32, '\0');
        return openssl_encrypt(key, iv, plain);
    };
    root.write("/data/misc/radio/dlnk", value("5550000000"));
    root.write("/data/misc/radio/dlnk2", value("5551234567"));
    root.write("/data/misc/radio/kmem2", value("KMEM2"));
    // 32 characters without a zero: the text still ends inside 33 bytes.
    root.write("/data/misc/radio/dakl2", openssl_encrypt(key, iv, std::string(32, 'D')));
    std::string out = root.run([](int fd) {
        // Mask 72 = 64 + 8 gives the same as 8 alone, dlnk. Mask 50 = 32 + 16 + 2 gives the same
        // as 16 alone, dakl2. Masks 2 and 0 give 0 and leave the destination empty.
        for (int mask : {72, 64, 8, 50, 16, 2, 0}) {
            char destination[40];
            memset(destination, '#', sizeof(destination));
            // Only the first 33 bytes are zero. The '#' bytes after them would show any text
            // running past 33.
            memset(destination, 0, 33);
            int n = read_radio_identity(destination, mask);
            put(fd, std::to_string(mask) + ":" + std::to_string(n) + ":" + destination + ";");
        }
        // A null destination gives 0.
        put(fd, std::to_string(read_radio_identity(nullptr, 2)));
    });
    EXPECT_EQ(out, "72:10:5550000000;64:10:5551234567;8:10:5550000000;50:32:" +
                       std::string(32, 'D') + ";16:32:" + std::string(32, 'D') + ";2:0:;0:0:;0");
}

}  // namespace
