// The market probes: sales-code group, region and country from the customer
// file; the PC-sync application's lock-status files; the current Android
// user from the activity manager.
#include "market.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <utils/String16.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "daemon_log.h"

int Salescode = 0;
int Regioncode = 0;
int Countrycode = 0;

namespace {

constexpr char CUSTOMER_PATH[] = "/system/csc/customer.xml";
constexpr char LOCK_STATUS_PATH[] = "/data/data/com.zyl.android.Lirn/lirn_lock_status.dat";
constexpr char LIMIT_STATUS_PATH[] = "/data/data/com.zyl.android.Lirn/lirn_limit_status.dat";

constexpr int CUSTOMER_PATH_MAX = 50;
constexpr int CUSTOMER_LINE_MAX = 1024;
constexpr int TAG_TEXT_MAX = 200;  // the destination's size, terminating zero included

struct SalesGroup {
    std::string_view code;
    int group;
};

constexpr SalesGroup SALES_GROUPS[] = {
    {"KOR", 1},   {"VZW", 2},   {"SPR", 3},   {"XAS", 3},   {"BST", 3},
    {"VMU", 3},   {"CTC", 4},   {"DCM", 5},   {"KDI", 6},   {"CHN", 7},
    {"CHM", 8},   {"CHU", 9},   {"CHC", 10},  {"USC", 101}, {"MTR", 102},
    {"CRI", 103}, {"XAR", 104}, {"TFN", 105}, {"TMB", 106}, {"CSP", 107},
};

int sales_group(std::string_view code) {
    for (const SalesGroup& g : SALES_GROUPS)
        if (g.code == code)
            return g.group;
    return 0;
}

// Reads a status file written by the PC-sync application. At most
// length - 1 bytes are read, so the text always ends in a zero; count (when
// given) receives how many were read, or length for a file of length bytes
// or more, which matches none of the answers the caller knows.
int read_status_file(const char* path, char* buffer, int length, int* count, const char* name,
                     const char* file) {
    FILE* f = fopen(path, "re");
    if (!f)
        return 0;
    memset(buffer, 0, static_cast<size_t>(length));
    size_t n = 0;
    if (length > 1)
        n = fread(buffer, 1, static_cast<size_t>(length - 1), f);
    char more = 0;
    bool too_long = fread(&more, 1, 1, f) == 1;
    fclose(f);
    if (count)
        *count = too_long ? length : static_cast<int>(n);
    LOGD("[%s] %s %s read OK\n", name, file, buffer);
    return 1;
}

}  // namespace

void get_customer(const char* open_tag, const char* close_tag, char* destination,
                  const char* path) {
    char file_path[CUSTOMER_PATH_MAX] = {};
    size_t path_length = strlen(path);
    if (path_length >= sizeof(file_path)) {
        LOGE("%s ==> cannot open file\n", path);
        return;
    }
    memcpy(file_path, path, path_length + 1);
    FILE* f = fopen(file_path, "re");
    if (!f) {
        LOGE("%s ==> cannot open file\n", file_path);
        return;
    }
    // A line longer than the buffer is read in pieces, each taken as a line.
    char line[CUSTOMER_LINE_MAX] = {};
    while (fgets(line, sizeof(line), f)) {
        const char* open = strstr(line, open_tag);
        if (!open)
            continue;
        const char* close = strstr(open, close_tag);
        if (!close) {
            LOGE("there's no end tag");
            break;
        }
        const char* text = open + strlen(open_tag);
        // A tag text of 200 characters or more is cut to 199: it matches no
        // known value either way.
        char tag_code[TAG_TEXT_MAX] = {};
        size_t n = close > text ? static_cast<size_t>(close - text) : 0;
        if (n > sizeof(tag_code) - 1)
            n = sizeof(tag_code) - 1;
        memcpy(tag_code, text, n);
        LOGD("get_customer tag_code = %s", tag_code);
        memcpy(destination, tag_code, n + 1);
        break;
    }
    fclose(f);
}

void init_Feature() {
    char text[TAG_TEXT_MAX] = {};
    get_customer("<SalesCode>", "</SalesCode>", text, CUSTOMER_PATH);
    Salescode = sales_group(text);

    memset(text, 0, sizeof(text));
    get_customer("<Region>", "</Region>", text, CUSTOMER_PATH);
    Regioncode = strcmp(text, "LA") == 0 ? 1 : 0;

    memset(text, 0, sizeof(text));
    get_customer("<Country>", "</Country>", text, CUSTOMER_PATH);
    Countrycode = strcmp(text, "KOREA") == 0 ? 1 : 0;

    LOGD("init_Feature Salescode : %d Regioncode : %d Countrycode : %d \n", Salescode, Regioncode,
         Countrycode);
}

int dr_process_get_lock_status(char* buffer, int length, int* count) {
    int ok = read_status_file(LOCK_STATUS_PATH, buffer, length, count, "dr_process_get_lock_status",
                              "lirn_lock_status.dat");
    if (!ok)
        LOGE("[dr_process_get_lock_status] lirn_lock_status.dat open failed for read\n");
    return ok;
}

int dr_process_get_itpoicy_lock_status(char* buffer, int length, int* count) {
    int ok = read_status_file(LIMIT_STATUS_PATH, buffer, length, count,
                              "dr_process_get_itpoicy_lock_status", "lirn_limit_status.dat");
    if (!ok)
        LOGD("[dr_process_get_itpoicy_lock_status] lirn_limit_status.dat open failed for read\n");
    return ok;
}

int getCurrentUserInfo() {
    // These three lines go to the log without a tag, whatever debug_level says.
    __android_log_print(ANDROID_LOG_DEBUG, nullptr, "getCurrentUserInfo");
    constexpr uint32_t GET_CURRENT_USER = 145;  // the activity manager's current-user query
    int result = -1;
    android::sp<android::IServiceManager> manager = android::defaultServiceManager();
    android::sp<android::IBinder> activity;
    if (manager != nullptr)
        activity = manager->getService(android::String16("activity"));
    if (activity != nullptr) {
        android::Parcel data;
        android::Parcel reply;
        data.writeInterfaceToken(android::String16("android.app.IActivityManager"));
        if (activity->transact(GET_CURRENT_USER, data, &reply, 0) == android::NO_ERROR) {
            int32_t exception = reply.readExceptionCode();
            if (exception != 0) {
                __android_log_print(ANDROID_LOG_DEBUG, nullptr,
                                    "getCurrentUserInfo caught exception %d\n", exception);
            } else {
                result = reply.readInt32();
                __android_log_print(ANDROID_LOG_DEBUG, nullptr, "getCurrentUserInfo = %d\n",
                                    result);
            }
        }
    }
    return result;
}
