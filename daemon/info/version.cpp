// "AT+SWVER" and the hidden version: four slots separated by "/" (PDA, CSC,
// phone, contents) filled from properties and two small files of the system
// image, well-formed whatever subset of the sources is present.
#include "version.h"

#include <cutils/properties.h>

#include <cstdio>
#include <cstring>

#include "daemon_log.h"
#include "handlers.h"
#include "market.h"

namespace {

constexpr char CONTENTS_PATH[] = "/system/CONTENTS_ZYL.txt";
constexpr char HIDDEN_PATH[] = "/system/.configure.txt";
constexpr int FILE_TEXT_READ = 256;  // bytes read of the contents and hidden files
constexpr int FINAL_MAX = 256;       // final text, terminating zero included

struct VersionSources {
    char pda[100];
    char phone[100];
    char csc[100];
    char contents[FILE_TEXT_READ + 1];
    bool contents_present;
};

// Reads key; when approved is given (an "LA" region), its value wins unless it
// is empty or begins with "none".
void read_version_property(const char* approved, const char* key, char* value) {
    char text[PROPERTY_VALUE_MAX] = {};
    if (approved) {
        property_get(approved, text, "");
        LOGD("[%s]: [%s]\n", approved, text);
        if (text[0] == 0 || strncmp(text, "none", 4) == 0)
            property_get(key, text, "");
    } else {
        property_get(key, text, "");
    }
    LOGD("[%s]: [%s]\n", key, text);
    memcpy(value, text, sizeof(text));
}

// Removes one line feed at the end of text; true when there was one.
bool strip_line_feed(char* text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') {
        text[n - 1] = 0;
        return true;
    }
    return false;
}

// Reads up to 256 bytes of path into text (257 bytes, zero-filled); the text
// without one line feed at its end, cut to the 255 characters that a final
// text can hold. false when the file does not open.
bool read_text_file(const char* path, char* text) {
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    if (fread(text, 1, FILE_TEXT_READ, f) == 0)
        text[0] = 0;  // an empty file: an empty text
    fclose(f);
    strip_line_feed(text);
    text[FINAL_MAX - 1] = 0;  // 256 bytes without a line feed: cut to 255
    return true;
}

void read_sources(VersionSources* s, bool approved) {
    memset(s, 0, sizeof(*s));
    read_version_property(approved ? "ril.approved_codever" : nullptr, "ro.build.PDA", s->pda);
    read_version_property(approved ? "ril.approved_modemver" : nullptr, "ril.sw_ver", s->phone);
    read_version_property(approved ? "ril.approved_cscver" : nullptr, "ril.official_cscver",
                          s->csc);
    if (strip_line_feed(s->csc))
        LOGD("Last character in the CSCValue is \\n : %d \n", static_cast<int>(strlen(s->csc)));
    LOGD("read version from csc [%s]\n", s->csc);
    s->contents_present = read_text_file(CONTENTS_PATH, s->contents);
    if (s->contents_present) {
        LOGD("Opened file %s\n", CONTENTS_PATH);
        LOGD("read version from contents [%s]\n", s->contents);
    }
}

// Composes the four slots into final (256 bytes); its length. The software
// version marks a CSC slot made from the PDA version with one more "X".
int compose_version(const VersionSources& s, bool extra_x, char* final_text) {
    const bool pda = s.pda[0] != 0;
    const bool csc = s.csc[0] != 0;
    char marked[FINAL_MAX] = {};
    size_t pda_length = strlen(s.pda);
    if (pda_length > 5)
        snprintf(marked, sizeof(marked), "%.*sX%s", static_cast<int>(pda_length - 5), s.pda,
                 s.pda + pda_length - 5);
    LOGD("base part: PDA [%s] marked [%s] phone [%s]\n", s.pda, marked, s.phone);

    // Second slot: the CSC version, else the marked PDA version (with the
    // extra "X" only where a contents text stands in the fourth slot).
    char second[FINAL_MAX] = {};
    if (csc)
        snprintf(second, sizeof(second), "%s", s.csc);
    else if (pda)
        snprintf(second, sizeof(second), "%s%s", marked,
                 (s.contents_present && extra_x) ? "X" : "");
    // Fourth slot: the contents text, else the PDA version again.
    const char* fourth = s.contents_present ? s.contents : s.pda;

    // A text longer than the final buffer is cut at its 255th character.
    int n = snprintf(final_text, FINAL_MAX, "%s/%s/%s/%s", s.pda, second, s.phone, fourth);
    if (n < 0)
        n = 0;
    if (n > FINAL_MAX - 1)
        n = FINAL_MAX - 1;
    if (!pda && !s.phone[0] && !csc && !s.contents_present)
        LOGE("Everything is null %s %d \n", final_text, n);
    else
        LOGD("Final value to be sent is %s %d", final_text, n);
    return n;
}

}  // namespace

int dr_process_swver(char* buffer, int length) {
    VersionSources sources;
    read_sources(&sources, Regioncode == 1);
    char final_text[FINAL_MAX] = {};
    int n = compose_version(sources, true, final_text);
    return at_reply_append(buffer, length, final_text, n);
}

int dr_process_hidden_version(char* buffer, int length) {
    char final_text[FINAL_MAX] = {};
    int n = 0;
    char hidden[FILE_TEXT_READ + 1] = {};
    if (read_text_file(HIDDEN_PATH, hidden)) {
        LOGD("Open Hiddenversion file %s\n", HIDDEN_PATH);
        n = static_cast<int>(strlen(hidden));
        memcpy(final_text, hidden, static_cast<size_t>(n));
    } else {
        VersionSources sources;
        read_sources(&sources, false);
        n = compose_version(sources, false, final_text);
    }
    return at_reply_append(buffer, length, final_text, n);
}
