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

// The last byte of text, 0 when it is empty.
unsigned last_byte(const char* text) {
    size_t n = strlen(text);
    return n > 0 ? static_cast<unsigned char>(text[n - 1]) : 0U;
}

// Reads up to 256 bytes of path into text (257 bytes, zero-filled). false
// when the file does not open.
bool read_text_file(const char* path, char* text) {
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    if (fread(text, 1, FILE_TEXT_READ, f) == 0)
        text[0] = 0;  // an empty file: an empty text
    fclose(f);
    return true;
}

// A file text of 256 bytes without a line feed at its end is cut to the 255
// characters that a final text can hold.
void fit_file_text(char* text) {
    text[FINAL_MAX - 1] = 0;
}

void read_sources(VersionSources* s, bool approved) {
    memset(s, 0, sizeof(*s));
    read_version_property(approved ? "ril.approved_codever" : nullptr, "ro.build.PDA", s->pda);
    read_version_property(approved ? "ril.approved_modemver" : nullptr, "ril.sw_ver", s->phone);
}

// The CSC version and the contents file, read after the base part.
void read_csc_and_contents(VersionSources* s, bool approved) {
    read_version_property(approved ? "ril.approved_cscver" : nullptr, "ril.official_cscver",
                          s->csc);
    if (strip_line_feed(s->csc))
        LOGD("Last character in the CSCValue is \\n : %d \n", static_cast<int>(strlen(s->csc)));
    LOGD("read version from csc [%x]\n", last_byte(s->csc));
    LOGD("read version from csc [%s]\n", s->csc);
    s->contents_present = read_text_file(CONTENTS_PATH, s->contents);
    if (s->contents_present) {
        LOGD("Opened file %s\n", CONTENTS_PATH);
        if (strip_line_feed(s->contents))
            LOGD("Last character in the CONTENTS_ZYLValue is \\n : %d \n",
                 static_cast<int>(strlen(s->contents)));
        fit_file_text(s->contents);
        LOGD("read version from contents [%x]\n", last_byte(s->contents));
        LOGD("read version from contents [%s]\n", s->contents);
    }
}

// The marked PDA version (256 bytes): all but the last 5 characters, "X",
// the last 5; empty for a PDA version of 5 characters or fewer.
void mark_pda(const char* pda, char* marked) {
    size_t pda_length = strlen(pda);
    if (pda_length > 5)
        snprintf(marked, FINAL_MAX, "%.*sX%s", static_cast<int>(pda_length - 5), pda,
                 pda + pda_length - 5);
}

// Builds the base part from the PDA and phone versions and logs it; one
// longer than its 256 bytes is logged cut to them.
void log_base_part(const VersionSources& s, const char* marked) {
    char base[FINAL_MAX] = {};
    int n = 0;
    if (s.pda[0] && s.phone[0]) {
        n = snprintf(base, sizeof(base), "%s/%s/%s/%s", s.pda, marked, s.phone, s.pda);
        LOGD("Both Phone and PDA value are present %s\n", base);
    } else if (s.pda[0]) {
        n = snprintf(base, sizeof(base), "%s/%s//%s", s.pda, marked, s.pda);
        LOGD("Only PDA is present %s\n", base);
    } else if (s.phone[0]) {
        n = snprintf(base, sizeof(base), "//%s/", s.phone);
        LOGD("Only Phone is present %s\n", base);
    }
    (void)n;  // only logged: a cut text is what the log gets
}

// Composes the four slots into final (256 bytes); its length. The software
// version (software) marks a CSC slot made from the PDA version with one
// more "X", and takes finding nothing at all for a failure.
int compose_version(const VersionSources& s, const char* marked, bool software, char* final_text) {
    const bool pda = s.pda[0] != 0;
    const bool csc = s.csc[0] != 0;
    const bool base = pda || s.phone[0] != 0;

    // Second slot: the CSC version, else the marked PDA version (with the
    // extra "X" only where a contents text stands in the fourth slot).
    char second[FINAL_MAX] = {};
    if (csc)
        snprintf(second, sizeof(second), "%s", s.csc);
    else if (pda)
        snprintf(second, sizeof(second), "%s%s", marked,
                 (s.contents_present && software) ? "X" : "");
    // Fourth slot: the contents text, else the PDA version again.
    const char* fourth = s.contents_present ? s.contents : s.pda;

    // A text longer than the final buffer is cut at its 255th character.
    int n = snprintf(final_text, FINAL_MAX, "%s/%s/%s/%s", s.pda, second, s.phone, fourth);
    if (n < 0)
        n = 0;
    if (n > FINAL_MAX - 1)
        n = FINAL_MAX - 1;

    if (!csc && !s.contents_present && !base) {
        if (software)
            LOGE("Everything is null %s %d \n", final_text, n);
        else
            LOGD("Everything is null %s %d \n", final_text, n);
    } else if (!csc && !s.contents_present) {
        LOGD("CSC, Contents files are not present but final value is present %s %d", final_text, n);
    } else if (!csc && !base) {
        LOGD("Contents file is present but no PDA or Phone value %s %d", final_text, n);
    } else if (!s.contents_present && !base) {
        LOGD("CSC value is present %s %d \n", final_text, n);
    } else if (!s.contents_present) {
        LOGD("Contents file is not present but final value is present %s %d", final_text, n);
    } else if (!base) {
        LOGD("Contents and CSC files are present but no PDA or Phone value %s %d", final_text, n);
    } else {
        LOGD("Everything is present %s %d", final_text, n);
    }
    if (s.contents_present)
        LOGD("Final value to be sent is %s %d", final_text, n);
    return n;
}

// Reads the sources and composes the final text, logging as it goes.
int read_and_compose(bool approved, bool software, char* final_text) {
    VersionSources sources;
    read_sources(&sources, approved);
    char marked[FINAL_MAX] = {};
    mark_pda(sources.pda, marked);
    log_base_part(sources, marked);
    read_csc_and_contents(&sources, approved);
    return compose_version(sources, marked, software, final_text);
}

}  // namespace

int dr_process_swver(char* buffer, int length) {
    char final_text[FINAL_MAX] = {};
    int n = read_and_compose(Regioncode == 1, true, final_text);
    return at_reply_append(buffer, length, final_text, n);
}

int dr_process_hidden_version(char* buffer, int length) {
    char final_text[FINAL_MAX] = {};
    int n = 0;
    char hidden[FILE_TEXT_READ + 1] = {};
    if (read_text_file(HIDDEN_PATH, hidden)) {
        LOGD("Open Hiddenversion file %s\n", HIDDEN_PATH);
        size_t read = strlen(hidden);
        if (read > 0 && hidden[read - 1] == '\n') {
            LOGD("Last character in the HIDDENvalue is %s\\n", hidden);
            hidden[read - 1] = 0;
        }
        fit_file_text(hidden);
        n = static_cast<int>(strlen(hidden));
        memcpy(final_text, hidden, static_cast<size_t>(n));
    } else {
        n = read_and_compose(false, false, final_text);
    }
    return at_reply_append(buffer, length, final_text, n);
}
