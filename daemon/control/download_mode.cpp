// "AT+SUDDLMOD=" and "AT+FUS?": download-mode restarts.
#include <fcntl.h>
#include <linux/reboot.h>
#include <platform/libc_extras.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "arg_words.h"
#include "control_args.h"
#include "daemon_log.h"
#include "dispatch.h"
#include "handlers.h"
#include "probes.h"

namespace {

constexpr char SUD_INI_PATH[] = "/mnt/.lfs/sud.ini";
constexpr char POWER_STATE_PATH[] = "/sys/power/state";

constexpr int SUD_COMMAND_LEN = 12;  // "AT+SUDDLMOD="
constexpr unsigned SUD_ARG_SIZE = 300;
constexpr char SUD_REPLY[] = "+SUDDLMOD:0,OK\r\n\r\r\nOK\r\n";
constexpr int SUD_REPLY_LEN = sizeof(SUD_REPLY) - 1;
static_assert(SUD_REPLY_LEN == 23);
constexpr char DOWNLOAD_COMMAND[] = "download";
constexpr unsigned RESTART_SECONDS = 2;

// The restart with a command string for the boot loader, from a writable
// copy as the system call takes it.
int request_restart(const char* command) {
    char text[20] = {};
    snprintf(text, sizeof(text), "%s", command);
    return __reboot(static_cast<int>(LINUX_REBOOT_MAGIC1), LINUX_REBOOT_MAGIC2,
                    static_cast<int>(LINUX_REBOOT_CMD_RESTART2), text);
}

// Requests the restart every two seconds for as long as it is refused: the
// main thread serves no more commands; the service-application monitor
// thread goes on relaying.
[[noreturn]] void restart_loop(const char* command) {
    for (;;) {
        sleep(RESTART_SECONDS);
        LOGD("Rebooting system....\n");
        request_restart(command);
    }
}

int sud_fail(char* buffer, int length) {
    return at_reply_append(buffer, length, AT_REPLY_CME_NG, AT_REPLY_CME_NG_LEN);
}

}  // namespace

int parse_sud_args(const char* buffer, int length, char (&mode)[SUD_MODE_SIZE]) {
    if (static_cast<unsigned>(length) >= SUD_ARG_SIZE) {
        LOGE("size of response_buffer is larger than the length of szArg0\n");
        return -1;
    }
    char arg[SUD_ARG_SIZE] = {};
    read_arg_word(buffer, length, SUD_COMMAND_LEN, arg, sizeof(arg));
    LOGD("[dr_process_SUD_downmode1]%s \n", arg);

    std::string_view rest(arg);
    std::string_view token = next_arg_token(rest);
    LOGD("[dr_process_SUD_downmode2]%.*s \n", static_cast<int>(token.size()), token.data());
    if (token != "0")
        return -1;

    char tokens[2][SUD_MODE_SIZE] = {};
    int count = 0;
    for (; !token.empty(); token = next_arg_token(rest)) {
        if (count == 2)
            return -1;
        store_arg_token(token, tokens[count++]);
    }
    if (count < 2)
        return -1;
    memcpy(mode, tokens[1], sizeof(mode));
    return 0;
}

int dr_process_SUD_downmode(char* buffer, int length) {
    char mode[SUD_MODE_SIZE] = {};
    if (parse_sud_args(buffer, length, mode) != 0)
        return sud_fail(buffer, length);

    LOGD("[dr_process_SUD_downmode4]%s \n", mode);
    char sud_command[20] = {};
    snprintf(sud_command, sizeof(sud_command), "sud%s", mode);
    LOGD("[reboot cmd is %s ] \n", sud_command);
    LOGD("[reboot cmd length is %d ] \n", static_cast<int>(strlen(sud_command)));

    bool written = false;
    int fd = open(SUD_INI_PATH, O_WRONLY | O_CREAT | O_CLOEXEC, 0440);
    if (fd < 0) {
        LOGE("sudDL fd2 open failed errno is %d \n", errno);
    } else {
        // Only byte 0 changes: the file is not truncated.
        if (write(fd, mode, 1) != 1)
            LOGE("write szArg[1] %s to sud_fd2 is failed with errno is %d \n", mode, errno);
        close(fd);
        written = true;
    }

    // The reply carries its own final OK: this handler does not return.
    int reply = at_reply_append(buffer, length, SUD_REPLY, SUD_REPLY_LEN);
    if (reply > 0)
        write_dr_socket(buffer, reply);
    restart_loop(written ? DOWNLOAD_COMMAND : sud_command);
}

int dr_process_fus(char* /*buffer*/, int /*length*/) {
    LOGD("Wakeup devices...\n");
    int written = 0;
    int fd = open(POWER_STATE_PATH, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        LOGE("Error opening file %s\n", POWER_STATE_PATH);
    } else {
        LOGD("Opneed file %s\n", POWER_STATE_PATH);
        written = static_cast<int>(write(fd, "on", 2));
        LOGD("Wakeup devices [%d]\n", written);
        close(fd);
    }
    for (;;) {
        sleep(RESTART_SECONDS);
        LOGD("Number of bytes written = [%d]\n", written);
        LOGD("Rebooting system....\n");
        int result = request_restart(DOWNLOAD_COMMAND);
        LOGD("system(reboot) returned [%d]\n", result);
    }
}
