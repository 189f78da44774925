# What the JUnit tests in a real JVM share (tests/bridge, tests/oemhook).
# A JVM loads a library of its own architecture only: host builds only.
include(UseJava)

find_jar(JUNIT4_JAR NAMES junit4 PATHS /usr/share/java REQUIRED)
find_jar(HAMCREST_JAR NAMES hamcrest-core hamcrest PATHS /usr/share/java REQUIRED)

# Under the sanitizers the JVM loads the instrumented library with the ASan
# runtime preloaded; the JVM's own signal handling stays its own.
# The netlink redirector is preloaded into every JVM: it carries the channel's
# generic netlink socket to the kernel module stand-in named by
# TRAMIX_KMODULE_SOCKET, so the JVM loads the very library files that ship.
set(TRAMIX_JVM_ENV "LD_PRELOAD=$<TARGET_FILE:kmodule_redirect>")
if(TRAMIX_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE TRAMIX_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TRAMIX_JVM_ENV
    "LD_PRELOAD=${TRAMIX_ASAN_RUNTIME}:$<TARGET_FILE:kmodule_redirect>"
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=0:abort_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Any JNI complaint of -Xcheck:jni fails the test, whatever its exit code.
set(TRAMIX_JNI_COMPLAINTS
  "WARNING in native method" "FATAL ERROR in native method" "WARNING: JNI" "Warning: JNI"
  "ERROR: AddressSanitizer" "runtime error:")

# Socket paths stay short (a unix socket path has at most 107 bytes).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/km)
