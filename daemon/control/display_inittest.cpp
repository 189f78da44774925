// "AT+DISSTRNO=" and "AT+INITTEST=": a display request broadcast to the
// phone-error notifier, and whether the device finished its initial set-up.
#include <cstdio>
#include <string_view>

#include "arg_words.h"
#include "control_args.h"
#include "daemon_log.h"
#include "handlers.h"
#include "launcher.h"
#include "probes.h"

namespace {

constexpr int ARG_COMMAND_LEN = 12;  // "AT+DISSTRNO=", "AT+INITTEST="
constexpr unsigned DISSTRNO_ARG_SIZE = 300;
constexpr unsigned INITTEST_ARG_SIZE = 30;

constexpr char DISSTRNO_OK[] = "+DISSTRNO:0,OK\r\n";
constexpr char INITTEST_OK[] = "+INITTEST:1,OK\r\n";
constexpr char INITTEST_NG[] = "+INITTEST:1,NG\r\n";
constexpr int ARG_REPLY_LEN = 16;
static_assert(sizeof(DISSTRNO_OK) - 1 == ARG_REPLY_LEN &&
              sizeof(INITTEST_OK) - 1 == ARG_REPLY_LEN && sizeof(INITTEST_NG) - 1 == ARG_REPLY_LEN);

constexpr char DISPLAY_BROADCAST[] =
    "broadcast -a android.intent.action.DATA_ROUTER_DISPLAY -n "
    "com.zyl.app.RilErrorNotifier/.PhoneErrorReceiver";

int disstrno_fail(char* buffer, int length) {
    return at_reply_append(buffer, length, AT_REPLY_CME_NG, AT_REPLY_CME_NG_LEN);
}

int inittest_answer(char* buffer, int length, bool ok) {
    return at_reply_append(buffer, length, ok ? INITTEST_OK : INITTEST_NG, ARG_REPLY_LEN);
}

}  // namespace

int parse_disstrno_args(const char* buffer, int length, char (&tokens)[4][DISSTRNO_TOKEN_SIZE]) {
    if (static_cast<unsigned>(length) >= DISSTRNO_ARG_SIZE) {
        LOGE("size of response_buffer is larger than the length of szArg0\n");
        return -1;
    }
    char arg[DISSTRNO_ARG_SIZE] = {};
    read_arg_word(buffer, length, ARG_COMMAND_LEN, arg, sizeof(arg));
    LOGD("[dr_process_display_string_no1]%s \n", arg);

    std::string_view rest(arg);
    std::string_view token = next_arg_token(rest);
    LOGD("[dr_process_display_string_no2]%.*s \n", static_cast<int>(token.size()), token.data());
    if (token != "0")
        return -1;

    // "0", msg1, msg2 and index, each cut to 29 characters.
    int count = 0;
    for (; !token.empty() && count < 4; token = next_arg_token(rest))
        store_arg_token(token, tokens[count++]);
    bool fifth = !token.empty();

    // Only letters and digits reach the shell line.
    if (!is_alpha_string(tokens[1]) || !is_alpha_string(tokens[2]) || !is_digit_string(tokens[3])) {
        LOGE("Invalid string for AT+DISSTRNO");
        return -1;
    }
    LOGD("[dr_process_display_string_no4]%s ,count%d\n", tokens[1], count);
    LOGD("[dr_process_display_string_no5]%s \n", tokens[2]);
    LOGD("[dr_process_display_string_no6]%s \n", tokens[3]);
    if (count < 4 || fifth)
        return -1;
    return 0;
}

int dr_process_display_string_no(char* buffer, int length) {
    char tokens[4][DISSTRNO_TOKEN_SIZE] = {};
    if (parse_disstrno_args(buffer, length, tokens) != 0)
        return disstrno_fail(buffer, length);
    char arg[DISSTRNO_ARG_SIZE] = {};

    // At most 230 characters: the line always fits the argument text.
    snprintf(arg, sizeof(arg), "am %s --es msg1 %s --es msg2 %s --es index %s", DISPLAY_BROADCAST,
             tokens[1], tokens[2], tokens[3]);
    int result = dr_send_intent(arg);
    LOGD("display_string_no sending intent result = %d.\n", result);
    if (result != 1)
        return disstrno_fail(buffer, length);
    return at_reply_append(buffer, length, DISSTRNO_OK, ARG_REPLY_LEN);
}

int parse_inittest_args(const char* buffer, int length) {
    if (static_cast<unsigned>(length) >= INITTEST_ARG_SIZE) {
        LOGE("size of response_buffer is larger than the length of szArg0\n");
        return -1;
    }
    char arg[INITTEST_ARG_SIZE] = {};
    read_arg_word(buffer, length, ARG_COMMAND_LEN, arg, sizeof(arg));
    LOGD("[dr_process_inittest_no1]%s \n", arg);

    std::string_view rest(arg);
    std::string_view token = next_arg_token(rest);
    LOGD("[dr_process_inittest_no2]%.*s \n", static_cast<int>(token.size()), token.data());
    if (token != "1")
        return -1;

    char tokens[3][30] = {};
    int count = 0;
    for (; !token.empty(); token = next_arg_token(rest)) {
        if (count == 3)
            return -1;
        store_arg_token(token, tokens[count++]);
    }
    if (count < 3)
        return -1;
    if (std::string_view(tokens[1]) != "0" || std::string_view(tokens[2]) != "0") {
        LOGE("Invalid number for AT+INITTEST");
        return -1;
    }
    LOGD("[dr_process_inittest_no3]%s \n", tokens[1]);
    LOGD("[dr_process_inittest_no4]%s \n", tokens[2]);
    return 0;
}

int dr_process_inittest_no(char* buffer, int length) {
    LOGD("AT+INITTEST\n");
    if (parse_inittest_args(buffer, length) != 0)
        return inittest_answer(buffer, length, false);

    // In this order and only as far as needed: a factory build does not
    // read the preferences.
    bool ok = (is_factory_binary() == 1 && get_atd_status() == 1) || is_modem_setting_done() == 1;
    return inittest_answer(buffer, length, ok);
}
