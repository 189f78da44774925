// "AT+SIZECHECK=": the output of the platform's df tool in one line, the
// columns of each output line joined by ":" and the lines by ";". Whatever
// follows the "=" is not looked at.
#include <sys/wait.h>

#include <cstdio>

#include "daemon_log.h"
#include "handlers.h"

namespace {

// Characters of accumulated text at most (a 2000-byte buffer with its zero).
constexpr int SIZE_CHECK_MAX = 1999;

// Exit statuses with which the shell says that it could not start df.
constexpr int SHELL_NOT_EXECUTABLE = 126;
constexpr int SHELL_NOT_FOUND = 127;

// Reads one whole output line, its line feed included, into line (capacity
// bytes, always ending in a zero). A line longer than capacity - 1 is
// returned cut there, without a line feed; it can never fit the reply.
// Returns the number of characters, 0 at the end of the output.
int read_df_line(FILE* pipe, char* line, int capacity) {
    int n = 0;
    while (n < capacity - 1) {
        int c = getc(pipe);
        if (c == EOF)
            break;
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return n;
}

}  // namespace

int dr_process_size_check(char* buffer, int length) {
    LOGD("[dr_process_size_check] enter the dr_process_size_check\n");
    // "e": the pipe's descriptor is not inherited by other children.
    FILE* pipe = popen("df", "re");
    if (pipe == nullptr) {
        LOGE("[dr_process_size_check] memory size can not be calculated\n");
        return 0;
    }

    char sizes[SIZE_CHECK_MAX + 1] = {};
    int total = 0;
    // Lines are read whole, however long, so a long mount point stays one
    // entry; a line of more than 1999 characters cannot fit and ends the reply.
    char line[SIZE_CHECK_MAX + 2] = {};
    bool any_output = false;
    for (int n; (n = read_df_line(pipe, line, sizeof(line))) > 0;) {
        any_output = true;
        LOGD("[dr_process_size_check] (%s) len is :%d \n", line, n);
        bool line_end = line[n - 1] == '\n';
        if (total + n > SIZE_CHECK_MAX) {
            LOGD("[dr_process_size_check] l + len >= 2000, break");
            break;
        }
        int before = total;
        for (int i = 0; i < n; ++i) {
            if (line[i] == ' ')
                continue;
            if (i > 0 && line[i - 1] == ' ')
                sizes[total++] = ':';
            sizes[total++] = line[i];
        }
        // A last line without a line feed keeps its last character and gets
        // a ";" of its own where one more character fits; where it does not,
        // the ";" takes the place of its last character.
        if (line_end || (total > before && total == SIZE_CHECK_MAX))
            sizes[total - 1] = ';';
        else if (total > before)
            sizes[total++] = ';';
        LOGD("[dr_process_size_check] len is :%d \n", before);
        LOGD("[dr_process_size_check] SIZC2 is :%s \n", sizes);
    }

    // The reply drops the ";" after the last line.
    int size_length = total > 0 ? total - 1 : 0;
    sizes[size_length] = '\0';
    LOGD("[dr_process_size_check] final value is :%s \n", sizes);
    LOGD("[dr_process_size_check] sizechecklen is :%d \n", size_length);

    int status = pclose(pipe);
    LOGD("shall's state is %d", status);
    // popen only fails when no shell can be made; a df missing from PATH
    // shows as the shell's own exit status with no output, and is answered
    // the same way: no reply body.
    if (!any_output && status != -1 && WIFEXITED(status) &&
        (WEXITSTATUS(status) == SHELL_NOT_FOUND || WEXITSTATUS(status) == SHELL_NOT_EXECUTABLE)) {
        LOGE("[dr_process_size_check] memory size can not be calculated\n");
        return 0;
    }
    return at_reply_append(buffer, length, sizes, size_length);
}
