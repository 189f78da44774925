#include "launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon_log.h"

constexpr unsigned INTENT_SECONDS = 2;

int dr_send_intent(const char* command) {
    pid_t pid = fork();
    if (pid < 0) {
        LOGE("fork failed (%s)\n", strerror(errno));
        return -1;
    }
    LOGD("child pid = %d.\n", static_cast<int>(pid));
    if (pid == 0) {
        // The shell and whatever it starts form a group of their own, so the
        // kill below stops the whole run, not only the shell.
        setpgid(0, 0);
        LOGD("execute sh.\n");
        int result =
            execl("system/bin/sh", "system/bin/sh", "-c", command, static_cast<char*>(nullptr));
        LOGE("execl fail %d\n", result);
        _exit(127);
    }

    setpgid(pid, pid);
    sleep(INTENT_SECONDS);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    // The killed child is reaped at once, so no zombie is left behind.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    LOGD("sending intent finished.\n");
    return 1;
}
