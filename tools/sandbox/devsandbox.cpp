// devsandbox: runs a program inside a device sandbox, a directory laid out as
// the device's file system. The program sees the directory as "/" through a
// private mount namespace and a chroot; the host's /usr (and /bin, /lib,
// /lib64, as links or read-only binds) make dynamic binaries and the shell
// work. Nothing is mounted in the host's own namespace.
//
//   devsandbox [-e NAME=VALUE]... [-x EMULATOR_ARG]... ROOT PROGRAM [ARG]...
//
// -e adds an environment variable; -x prefixes the program with an emulator
// command (for example -x /usr/bin/qemu-arm -x -L -x /usr/arm-linux-gnueabihf).
// The process execs the program, so its pid is the program's pid.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The PATH that the device's init gives its services.
constexpr const char* DEVICE_PATH = "/sbin:/vendor/bin:/system/sbin:/system/bin:/system/xbin";
// Where the device's loader finds the platform's libraries.
constexpr const char* DEVICE_LIBRARY_PATH = "/vendor/lib:/system/lib";

int fail(const char* what, const std::string& where) {
    fprintf(stderr, "devsandbox: %s %s: %s\n", what, where.c_str(), strerror(errno));
    return 127;
}

bool is_symlink(const char* path, std::string& target) {
    char buf[4096];
    ssize_t n = readlink(path, buf, sizeof(buf) - 1);
    if (n < 0)
        return false;
    target.assign(buf, static_cast<size_t>(n));
    return true;
}

int bind_read_only(const std::string& source, const std::string& target) {
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fail("bind", target);
    if (mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_REC,
              nullptr) != 0)
        return fail("remount read-only", target);
    return 0;
}

// Mirrors a host top-level directory: a link stays a link, a directory is
// bound read-only, a missing one is skipped.
int mirror_host_dir(const std::string& root, const char* name) {
    std::string host = std::string("/") + name;
    std::string inside = root + host;
    std::string target;
    if (is_symlink(host.c_str(), target)) {
        struct stat st;
        if (lstat(inside.c_str(), &st) == 0)
            return 0;
        if (symlink(target.c_str(), inside.c_str()) != 0)
            return fail("symlink", inside);
        return 0;
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    mkdir(inside.c_str(), 0755);
    return bind_read_only(host, inside);
}

// Binds one host file (device node or configuration file) onto a file of the
// sandbox, created empty if needed.
int bind_host_file(const std::string& root, const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    std::string inside = root + path;
    FILE* f = fopen(inside.c_str(), "a");
    if (!f)
        return fail("create", inside);
    fclose(f);
    if (mount(path, inside.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return fail("bind", inside);
    return 0;
}

// A private proc instance under /proc/.host, with /proc/self pointing into it,
// so the sandbox's own /proc files (mounts, ...) stay the test's while
// /proc/self works for the C library and the sanitizers.
int mount_proc(const std::string& root) {
    std::string proc = root + "/proc";
    std::string host = proc + "/.host";
    mkdir(proc.c_str(), 0755);
    mkdir(host.c_str(), 0555);
    if (mount("proc", host.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return fail("mount proc", host);
    for (const char* link : {"self", "thread-self"}) {
        std::string at = proc + "/" + link;
        struct stat st;
        if (lstat(at.c_str(), &st) == 0)
            continue;
        std::string to = std::string(".host/") + link;
        if (symlink(to.c_str(), at.c_str()) != 0)
            return fail("symlink", at);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> extra_env;
    std::vector<std::string> emulator;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-e" && i + 1 < argc) {
            extra_env.emplace_back(argv[++i]);
        } else if (arg == "-x" && i + 1 < argc) {
            emulator.emplace_back(argv[++i]);
        } else {
            break;
        }
    }
    if (argc - i < 2) {
        fprintf(
            stderr,
            "usage: devsandbox [-e NAME=VALUE]... [-x EMULATOR_ARG]... ROOT PROGRAM [ARG]...\n");
        return 2;
    }
    char resolved[PATH_MAX];
    if (!realpath(argv[i], resolved))
        return fail("resolve", argv[i]);
    std::string root = resolved;
    ++i;

    if (unshare(CLONE_NEWNS) != 0)
        return fail("unshare", "mount namespace");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("make private", "/");

    for (const char* dir : {"usr", "bin", "lib", "lib64", "lib32", "libx32", "sbin"})
        if (int rc = mirror_host_dir(root, dir))
            return rc;
    mkdir((root + "/etc").c_str(), 0755);
    mkdir((root + "/dev").c_str(), 0755);
    for (const char* file :
         {"/etc/ld.so.cache", "/dev/null", "/dev/zero", "/dev/urandom", "/dev/random", "/dev/full"})
        if (int rc = bind_host_file(root, file))
            return rc;
    if (int rc = mount_proc(root))
        return rc;

    if (chroot(root.c_str()) != 0)
        return fail("chroot", root);
    if (chdir("/") != 0)
        return fail("chdir", "/");

    // A device environment: the PATH of init and the platform stand-ins'
    // files inside the sandbox; sanitizer settings pass through.
    std::vector<std::string> env = {
        std::string("PATH=") + DEVICE_PATH,
        std::string("LD_LIBRARY_PATH=") + DEVICE_LIBRARY_PATH,
        "ANDROID_ROOT=/system",
        "ANDROID_DATA=/data",
        "ANDROID_LOG_FILE=/dev/log/main",
        "ANDROID_PROPERTY_FILE=/dev/__properties__",
        "ANDROID_REBOOT_RECORD=/dev/reboot_requests",
        "ANDROID_BINDER_ACTIVITY=/dev/binder_activity",
        "ANDROID_BINDER_RECORD=/dev/binder_transactions",
    };
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    for (const std::string& e : extra_env) env.push_back(e);

    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& e : emulator) args.push_back(e.data());
    for (int k = i; k < argc; ++k) args.push_back(argv[k]);
    args.push_back(nullptr);

    execve(args[0], args.data(), envp.data());
    return fail("exec", args[0]);
}
