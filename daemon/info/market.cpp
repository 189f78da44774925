// The market probes: sales-code group, region and country from the customer
// file.
#include "market.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "daemon_log.h"

// Salescode holds the SALES_GROUPS group of the SalesCode tag, 0 for an unlisted code; Regioncode
// and Countrycode are 1 only for the exact texts "LA" and "KOREA".
int Salescode = 0;
int Regioncode = 0;
int Countrycode = 0;

namespace {

constexpr char CUSTOMER_PATH[] = "/system/csc/customer.xml";

constexpr int CUSTOMER_PATH_MAX = 50;
constexpr int CUSTOMER_LINE_MAX = 1024;
constexpr int TAG_TEXT_MAX = 200;  // the destination's size, terminating zero included

struct SalesGroup {
    std::string_view code;
    int group;
};

// Codes compare exactly, case included, and several share a group: SPR, XAS, BST and VMU all give
// 3.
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

}  // namespace

void get_customer(const char* open_tag, const char* close_tag, char* destination,
                  const char* path) {
    char file_path[CUSTOMER_PATH_MAX] = {};
    size_t path_length = strlen(path);
    // A path of 50 characters or more is refused like a file that does not open, and destination
    // is left as it was.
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
        // The closing tag is looked for only on the opening tag's line, from the opening tag on;
        // without it the search ends rather than going on to later lines.
        const char* close = strstr(open, close_tag);
        if (!close) {
            LOGE("there's no end tag");
            break;
        }
        const char* text = open + strlen(open_tag);
        // A tag text of 200 characters or more is cut to 199: it matches no
        // known value either way.
        char tag_code[TAG_TEXT_MAX] = {};
        // For "<SalesCode>XAS</SalesCode>" the text starts 11 bytes in and n is 3; a closing tag
        // found before the text gives an empty copy.
        size_t n = close > text ? static_cast<size_t>(close - text) : 0;
        if (n > sizeof(tag_code) - 1)
            n = sizeof(tag_code) - 1;
        memcpy(tag_code, text, n);
        LOGD("get_customer tag_code = %s", tag_code);
        // n + 1 bytes are copied, the zero included, so destination takes at most 200.
        memcpy(destination, tag_code, n + 1);
        break;
    }
    fclose(f);
}

void init_Feature() {
    char text[TAG_TEXT_MAX] = {};
    get_customer("<SalesCode>", "</SalesCode>", text, CUSTOMER_PATH);
    Salescode = sales_group(text);

    // Cleared so that a missing tag leaves an empty text, not the previous tag's text.
    memset(text, 0, sizeof(text));
    get_customer("<Region>", "</Region>", text, CUSTOMER_PATH);
    Regioncode = strcmp(text, "LA") == 0 ? 1 : 0;

    memset(text, 0, sizeof(text));
    get_customer("<Country>", "</Country>", text, CUSTOMER_PATH);
    Countrycode = strcmp(text, "KOREA") == 0 ? 1 : 0;

    LOGD("init_Feature Salescode : %d Regioncode : %d Countrycode : %d \n", Salescode, Regioncode,
         Countrycode);
}
