// kmodule_standin SOCKET_PATH [CONTROL_PATH]: the kernel module stand-in as
// a program, driven over its control socket (default SOCKET_PATH.ctl).
// Prints READY once listening; stops on QUIT, SIGTERM, SIGINT, or the end of
// its standard input when that is a pipe.
#include <kmodule/standin.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s SOCKET_PATH [CONTROL_PATH]\n", argv[0]);
        return 2;
    }
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);  // before the stand-in's threads start
    int sfd = signalfd(-1, &sigs, SFD_CLOEXEC);

    std::string sock = argv[1];
    std::string ctl = argc == 3 ? argv[2] : sock + ".ctl";
    kmodule::Standin module(sock, ctl);
    if (!module.ok()) {
        fprintf(stderr, "kmodule_standin: cannot listen on %s / %s\n", sock.c_str(), ctl.c_str());
        return 1;
    }
    printf("READY\n");
    fflush(stdout);

    struct stat st {};
    bool watch_stdin = fstat(0, &st) == 0 && S_ISFIFO(st.st_mode);
    for (;;) {
        pollfd fds[3] = {
            {sfd, POLLIN, 0}, {module.quit_fd(), POLLIN, 0}, {watch_stdin ? 0 : -1, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0)
            continue;
        if (fds[0].revents || fds[1].revents)
            break;
        if (fds[2].revents) {
            char buf[256];
            if (read(0, buf, sizeof(buf)) <= 0)
                break;
        }
    }
    close(sfd);
    return 0;
}
