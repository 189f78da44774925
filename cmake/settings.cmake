# Build settings shared by every component.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(TRAMIX_WERROR "Treat compiler warnings as errors" ON)
option(TRAMIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TRAMIX_TESTS "Build the tests" ON)
# The simulated device needs only the daemon and its peers; without the JNI
# libraries the build needs no JDK.
option(TRAMIX_JNI "Build the JNI libraries (libkbridge, libovreloem, libpixdump); needs a JDK" ON)
if(TRAMIX_TESTS AND NOT TRAMIX_JNI)
  message(FATAL_ERROR "TRAMIX_TESTS needs TRAMIX_JNI: the tests cover the JNI libraries")
endif()

add_compile_options(-Wall -Wextra)
if(TRAMIX_WERROR)
  add_compile_options(-Werror)
endif()

# Libraries hide everything but the names their callers bind to.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(TRAMIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

if(TRAMIX_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING)
    include(${CMAKE_CURRENT_LIST_DIR}/gtest-from-source.cmake)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Executables are linked as position-independent executables (with
# CMAKE_POSITION_INDEPENDENT_CODE above).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

# Product code: no exceptions, no RTTI, in the system's own style. It links
# only the shared libraries it uses, so the C++ runtime (libstdc++, and the
# libm and libgcc_s it brings) that the compiler driver adds to every C++
# link stays out of whatever calls nothing of it.
#
# It is built with the platform's hardening defaults: a stack protector,
# fortified C library calls, full RELRO (relocations read-only after they are
# resolved at load) and a non-executable stack. The C library fortifies only
# optimised code, and the sanitizers replace the calls it would fortify, so
# Debug and sanitizer builds go without _FORTIFY_SOURCE.
function(tramix_product target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    -fstack-protector-strong)
  if(NOT TRAMIX_SANITIZE)
    target_compile_options(${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(${target} PRIVATE LINKER:--as-needed LINKER:-z,relro LINKER:-z,now
    LINKER:-z,noexecstack)
endfunction()

# The JDK and jni.h.
if(TRAMIX_JNI)
  include(${CMAKE_CURRENT_LIST_DIR}/jni.cmake)
endif()

# Each library's exported names: tramix_exports(<target> NAMES ... OBJECTS ...);
# each program's and library's NEEDED entries: tramix_needed(<target> <name>...).
include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
