/*
 * Holds the command table and its lookup. find_path walks the rows in order and takes the one
 * whose command begins the received text, ignoring letter case. It returns that row's path, which
 * tells the router loop to forward the text or to have the row's handler answer through
 * invoke_at_handler. Lookup and the dispatch check both compare through compare_at_command, so
 * they agree on case, and compile-time checks keep each row's length true to its text.
 */
#include "at_table.h"

#include <platform/libc_extras.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "daemon_log.h"
#include "handlers.h"

// Returns 0 with nothing appended, so process_at_command sends only OK after it.
int noop_at_handler(char* /*buffer*/, int /*length*/) {
    return 0;
}

namespace {
// Short names for the only two paths that table_is_consistent accepts in a row.
constexpr int FWD = DATA_PATH_DR_DEVICE_MANAGER;
constexpr int INT = DATA_PATH_INTERNAL;
}  // namespace

// Each row holds the command text, its byte count, the prefix invoke_at_handler writes after the
// received bytes, the handler and the path; GSN, CGSN and IMEINUM share one handler and differ
// only by prefix.
constexpr AtCommandEntry at_command_table[AT_COMMAND_COUNT] = {
    {"AT+SYSGAUGE=1,0", 15, "", noop_at_handler, FWD},
    {"AT+CTSA", 7, "", noop_at_handler, FWD},
    {"AT+CSS", 6, "", noop_at_handler, FWD},
    {"AT+CPIITEST", 11, "", noop_at_handler, FWD},
    {"AT+CBLTH", 8, "", noop_at_handler, FWD},
    {"AT+CCALD", 8, "", noop_at_handler, FWD},
    {"AT+CCLGS", 8, "", noop_at_handler, FWD},
    {"AT+CDUR", 7, "", noop_at_handler, FWD},
    {"AT+CDVOL", 8, "", noop_at_handler, FWD},
    {"AT+CSHM", 7, "", noop_at_handler, FWD},
    {"AT+CEMAIL", 9, "", noop_at_handler, FWD},
    {"AT+CBCAST", 9, "", noop_at_handler, FWD},
    {"AT+CWAP", 7, "", noop_at_handler, FWD},
    {"AT+CDCONT", 9, "", noop_at_handler, FWD},
    {"AT+CSYNC", 8, "", noop_at_handler, FWD},
    {"AT+CALRM", 8, "", noop_at_handler, FWD},
    {"AT+CTMRV", 8, "", noop_at_handler, FWD},
    {"AT+CVRCD", 8, "", noop_at_handler, FWD},
    {"AT+CTASK", 8, "", noop_at_handler, FWD},
    {"AT+CTACT", 8, "", noop_at_handler, FWD},
    {"AT+CSMCT", 8, "", noop_at_handler, FWD},
    {"AT+CNPAD", 8, "", noop_at_handler, FWD},
    {"AT+CMSG", 7, "", noop_at_handler, FWD},
    {"AT+CTBCPS", 9, "", noop_at_handler, FWD},
    {"AT+CVCMD", 8, "", noop_at_handler, FWD},
    {"AT+WIFIVALUE", 12, "", noop_at_handler, FWD},
    {"AT+GPSVALUE", 11, "", noop_at_handler, FWD},
    {"AT+AIRPLANEVALUE", 16, "", noop_at_handler, FWD},
    {"AT+BTVALUE", 10, "", noop_at_handler, FWD},
    {"AT+NFCVALUE", 11, "", noop_at_handler, FWD},
    {"AT+USBDEBUG", 11, "", noop_at_handler, FWD},
    {"AT+IMSVAL", 9, "", noop_at_handler, FWD},
    {"AT+CFUN=1,1", 11, "", noop_at_handler, FWD},
    {"AT+FACTORST=0,0\r", 16, "", noop_at_handler, FWD},
    {"AT+DISSTRNO=", 12, "", dr_process_display_string_no, INT},
    {"AT+CIMI", 7, "", dr_process_cimi, INT},
    {"AT+SUDDLMOD=", 12, "", dr_process_SUD_downmode, INT},
    {"AT+GMM", 6, "", dr_process_gmm, INT},
    {"AT+CGMM", 7, "", dr_process_cgmm, INT},
    {"AT+GSN", 6, "", dr_process_gsn, INT},
    {"AT+CGSN", 7, "", dr_process_gsn, INT},
    {"AT+SWVER", 8, "\r\n+SWVER: ", dr_process_swver, INT},
    {"AT+IMEINUM", 10, "\r\n+IMEINUM: ", dr_process_gsn, INT},
    {"AT+SERIALNO", 11, "\r\n+SERIALNO:1,", dr_process_serialno, INT},
    {"AT+SVCIFPGM=1,1", 15, "+SVCIFPGM:", dr_process_svc_information_read, INT},
    {"AT+SVCIFPGM=1,2", 15, "+SVCIFPGM:", noop_at_handler, FWD},
    {"AT+WPROTECT", 11, "", dr_process_wProtect, INT},
    {"AT+BATGETLEVEL?", 15, "", dr_process_batgetlevel, INT},
    {"AT+FUS?", 7, "", dr_process_fus, INT},
    {"ATZ", 3, "", dr_process_atz, INT},
    {"AT+DEVCONINFO", 13, "+DEVCONINFO: ", dr_process_devconinfo, INT},
    {"AT+SIZECHECK=", 13, "", dr_process_size_check, INT},
    {"AT+INITTEST=", 12, "", dr_process_inittest_no, INT},
    {"AT+REACTIVE=", 12, "", dr_process_reactive, INT},
};

namespace {

// Every row's length is the length of its text, and no row's command begins
// another's, so at most one row matches a text.
constexpr bool table_is_consistent() {
    for (const AtCommandEntry& row : at_command_table) {
        // string_view stops at the first zero byte of the 100-byte field, so command_length must
        // count exactly the text.
        if (std::string_view(row.command).size() != static_cast<size_t>(row.command_length))
            return false;
        if (row.path != FWD && row.path != INT)
            return false;
        for (const AtCommandEntry& other : at_command_table) {
            // This also rejects two identical rows, since a text begins with itself.
            if (&other != &row && std::string_view(other.command).starts_with(row.command))
                return false;
        }
    }
    return true;
}
static_assert(table_is_consistent());
// Row 33 must end in CR, so "AT+FACTORST=0,0" with no CR right after it matches no row and is
// answered NA.
static_assert(at_command_table[33].command[15] == '\r');

}  // namespace

int compare_at_command(const char* a, const char* b, int n) {
    if (n < 0)
        return -1;  // a negative count is bad input, never a match
    // Both copies are zero-filled and one byte longer than n; with n of 0 nothing is compared and
    // the result is 0.
    char* temp_src = static_cast<char*>(calloc(static_cast<size_t>(n) + 1, 1));
    if (!temp_src) {
        perror("temp_src failed");
        return -1;
    }
    char* temp_dst = static_cast<char*>(calloc(static_cast<size_t>(n) + 1, 1));
    if (!temp_dst) {
        perror("temp_dst failed");
        free(temp_src);
        return -1;
    }
    // The table is indexed by the byte as unsigned char, so a byte above 127 never gives a
    // negative index.
    const short* lower = _tolower_tab_ + 1;
    for (int i = 0; i < n; ++i) {
        temp_src[i] = static_cast<char>(lower[static_cast<unsigned char>(a[i])]);
        temp_dst[i] = static_cast<char>(lower[static_cast<unsigned char>(b[i])]);
    }
    int result = 0;
    // Example: "AT+Gmn" against "AT+GMM" lowers to "at+gmn" and "at+gmm" and returns 'n' minus
    // 'm', which is 1.
    for (int i = 0; i < n; ++i) {
        int x = static_cast<unsigned char>(temp_src[i]);
        int y = static_cast<unsigned char>(temp_dst[i]);
        if (x != y) {
            result = x - y;
            break;
        }
    }
    free(temp_src);
    free(temp_dst);
    return result;
}

int find_path(const char* text, int* length, int* index) {
    // Example: "\r\nATZ" of length 5 is looked up as "ATZ" with length 3 and matches row 49.
    while (text[0] == '\r' && text[1] == '\n') {
        LOGD("tramix-find_path: skip <CR><LF> in prefix string\n");
        text += 2;
        *length -= 2;
    }
    for (int row = 0; row < AT_COMMAND_COUNT; ++row) {
        const AtCommandEntry& entry = at_command_table[row];
        // A row longer than the remaining text is passed over, so the compare reads no byte past
        // the received length.
        if (*length < entry.command_length)
            continue;
        if (compare_at_command(text, entry.command, entry.command_length) != 0)
            continue;
        LOGD("find at-command:%s\n", text);
        LOGD("find at-command index:%d\n", row);
        *index = row;
        *length = entry.command_length;
        // *length now counts only the command, whatever followed it, and the forwarded path sends
        // that many bytes.
        return entry.path;
    }
    *index = -1;
    return DATA_PATH_DEFAULT;
}
