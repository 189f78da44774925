# GoogleTest for a cross build: Debian's googletest sources (/usr/src/googletest)
# compiled with the same toolchain as the code under test, under the target
# names FindGTest gives on the host, so test folders need not know which
# build they are in.

set(TRAMIX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${TRAMIX_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${TRAMIX_GTEST_SOURCE} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)

# Third-party code: keep its warnings from failing our build.
get_directory_property(_tramix_saved_options COMPILE_OPTIONS)
set(_tramix_gtest_options ${_tramix_saved_options})
list(REMOVE_ITEM _tramix_gtest_options -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_tramix_gtest_options}")
add_subdirectory(${TRAMIX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_tramix_saved_options}")

# googletest 1.12 names its targets GTest::gtest and so on itself; add the
# older spellings FindGTest also offers.
foreach(pair gtest:gtest gtest_main:gtest_main gmock:gmock gmock_main:gmock_main GTest:gtest Main:gtest_main)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 alias)
  list(GET pair 1 real)
  if(NOT TARGET GTest::${alias})
    add_library(GTest::${alias} ALIAS ${real})
  endif()
endforeach()
set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)
