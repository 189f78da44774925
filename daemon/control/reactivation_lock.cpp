// "AT+REACTIVE=": the reactivation lock's status query and the two steps of
// an unlock exchange, run by the maker's library libmarlet, which is loaded
// for each command and released before the handler returns.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arg_words.h"
#include "control_args.h"
#include "daemon_log.h"
#include "handlers.h"

namespace {

// Relative to the working directory "/".
constexpr char MARLET_PATH[] = "system/lib/libmarlet.so";
constexpr int REACTIVE_COMMAND_LEN = 12;  // "AT+REACTIVE="
constexpr size_t REACTIVE_TEXT_SIZE = 3072;
constexpr char REACTIVE_PREFIX[] = "+REACTIVE=";
constexpr int RPMB_FLAG_ARGUMENT = 16;

using GetRpmbFlag = int (*)(int);
using SessionAccept = int (*)(const char* key, int key_length, char* output, int* status);
using SessionComplete = int (*)(const char* key, int key_length);

// The loaded library while a command is handled.
void* marlet_handle = nullptr;

template <typename Function>
Function marlet_function(const char* name) {
    void* symbol = dlsym(marlet_handle, name);
    if (!symbol)
        LOGE("%s] can not invoke API", "dr_process_reactive");
    return reinterpret_cast<Function>(symbol);
}

// The leading decimal number of word, as atoi takes it, kept in int range.
int leading_number(const char* word) {
    long value = strtol(word, nullptr, 10);
    if (value > 0x7fffffffL)
        return 0x7fffffff;
    if (value < -0x7fffffffL - 1)
        return -0x7fffffff - 1;
    return static_cast<int>(value);
}

void status_query(const char* word, char* reply) {
    if (strlen(word) != 5 || word[2] != '0' || word[4] != '0') {
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 1, "NG(INVALID_PARAM)");
        return;
    }
    auto get_flag = marlet_function<GetRpmbFlag>("getRPMBFlag");
    if (!get_flag) {
        // Without the function the query answers as the unlock steps do.
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 1, "NG(NO_API)");
        return;
    }
    int flag = get_flag(RPMB_FLAG_ARGUMENT);
    if (flag == 0)
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 1, "UNLOCK");
    else if (flag == 1)
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 1, "LOCK");
    else
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,NG(%d)", REACTIVE_PREFIX, 1, flag);
    LOGD("getRPMFlag return: %s \n", reply);
}

// The first unlock step: the library's output text goes to the computer.
// buffer_room is the space left in the reply buffer after the echo.
void session_accept(const char* key, char* reply, int buffer_room) {
    auto accept = marlet_function<SessionAccept>("DA_Session_Accept");
    if (!accept) {
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 2, "NG(NO_API)");
        return;
    }
    LOGD("DA_Session_Accept key: %s \n", key);
    char output[REACTIVE_TEXT_SIZE] = {};
    int status = -1;
    int result = accept(key, static_cast<int>(strlen(key)), output, &status);
    if (result != 0) {
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,NG(%d)", REACTIVE_PREFIX, 2, result);
        return;
    }
    // An output text that would not fit whole (or has no end inside its
    // buffer) is refused rather than cut: a cut text is of no use to the
    // other side of the exchange.
    size_t output_length = strnlen(output, sizeof(output));
    size_t reply_length = sizeof(REACTIVE_PREFIX) - 1 + 2 + output_length;
    if (output_length == sizeof(output) || reply_length >= REACTIVE_TEXT_SIZE ||
        static_cast<long>(reply_length) > buffer_room) {
        LOGE("DA_Session_Accept output of %d bytes does not fit the reply\n",
             static_cast<int>(output_length));
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 2, "NG(TOO_LONG)");
        return;
    }
    // Known to fit: the prefix, then the text with its zero byte.
    int n = snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,", REACTIVE_PREFIX, 2);
    memcpy(reply + n, output, output_length + 1);
}

void session_complete(const char* key, char* reply) {
    auto complete = marlet_function<SessionComplete>("DA_Session_Complete");
    if (!complete) {
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,%s", REACTIVE_PREFIX, 2, "NG(NO_API)");
        return;
    }
    LOGD("DA_Session_Complete key: %s \n", key);
    if (complete(key, static_cast<int>(strlen(key))) == 0)
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,OK", REACTIVE_PREFIX, 2);
    else
        snprintf(reply, REACTIVE_TEXT_SIZE, "%s%d,NG", REACTIVE_PREFIX, 2);
}

}  // namespace

ReactiveRequest parse_reactive_args(const char* buffer, int length,
                                    char (&word)[REACTIVE_WORD_SIZE],
                                    char (&key)[REACTIVE_WORD_SIZE]) {
    read_arg_word(buffer, length, REACTIVE_COMMAND_LEN, word, sizeof(word));
    LOGD("[dr_process_reactive]%s \n", word);
    int attr = leading_number(word);
    LOGD("attr = %d \n", attr);
    if (attr == 1)
        return REACTIVE_STATUS;
    if (attr != 2)
        return REACTIVE_NONE;
    if (word[2] == '0' && word[3] == ',') {
        read_arg_word(word, static_cast<int>(strlen(word)), 4, key, sizeof(key));
        return REACTIVE_ACCEPT;
    }
    if (word[2] == '1' && word[3] == ',') {
        read_arg_word(word, static_cast<int>(strlen(word)), 4, key, sizeof(key));
        return REACTIVE_COMPLETE;
    }
    return REACTIVE_INVALID;
}

int dr_process_reactive(char* buffer, int length) {
    char word[REACTIVE_WORD_SIZE] = {};
    char key[REACTIVE_WORD_SIZE] = {};
    char reply[REACTIVE_TEXT_SIZE] = {};

    // The device's loader takes the flags 0 as RTLD_NOW | RTLD_LOCAL; they
    // are spelled out, since the host's loader refuses 0.
    marlet_handle = dlopen(MARLET_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!marlet_handle) {
        const char* error = dlerror();
        LOGE("dlopen failed : %s\n", error ? error : "");
        return -1;
    }

    switch (parse_reactive_args(buffer, length, word, key)) {
        case REACTIVE_STATUS:
            status_query(word, reply);
            break;
        case REACTIVE_ACCEPT:
            session_accept(key, reply, AT_REPLY_MAX - length);
            break;
        case REACTIVE_COMPLETE:
            session_complete(key, reply);
            break;
        case REACTIVE_INVALID:
            snprintf(reply, sizeof(reply), "%s%d,%s", REACTIVE_PREFIX, 2, "NG(INVALID_PARAM)");
            break;
        case REACTIVE_NONE:
            break;
    }

    dlclose(marlet_handle);
    marlet_handle = nullptr;
    return at_reply_append(buffer, length, reply, static_cast<int>(strlen(reply)));
}
