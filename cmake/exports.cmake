# The names a library exports and the libraries it needs, in one place per
# library.
#
#   tramix_exports(<library target>
#                  NAMES <name>...              every name callers bind to
#                  [OBJECTS <name>=<bytes>...]  data names, with their size
#                  [WITH <static library>...])  names those libraries bring
#
#   tramix_exported_by(<static library target> NAMES ... [OBJECTS ...])
#
# The second records, with a static library, the names it brings to every
# library that lists it after WITH (the kernel channel's work areas, say), so
# they are written down once, beside their code. The first does two things:
#  - links the library with a version script that keeps exactly these names
#    global and makes everything else local (names from static libraries,
#    the platform stand-ins, inline C++ and libgcc helpers alike), and asks
#    the linker for each listed name, so one that lives in a static library
#    (the kernel channel's) is linked in even when nothing in the library
#    calls it;
#  - adds the CTest test <target>.exports (label "exports") that reads the
#    built library's dynamic symbol table and fails when a name is missing,
#    when an OBJECTS name is not data of that size, or when anything else is
#    exported.
# The test runs in every build, host and ARM alike.
#
#   tramix_needed(<target> <name>...)
#
# adds the CTest test <target>.needed (label "exports") that reads the built
# program's or library's dynamic section and fails when its NEEDED entries
# are not exactly the names listed: a library it stopped needing, or one it
# needs beyond the list (the C++ runtime above all, which the product code
# keeps out). ${TRAMIX_C_LOADER} names the dynamic loader, which the C
# library's link script adds for thread-local data; ${TRAMIX_STACK_GUARD_LIB}
# the library a stack-protected program or library needs for the guard (the
# loader on 32-bit ARM, nothing on x86_64). Sanitizer builds link
# their runtimes into everything and get no such test.

#
#   tramix_shipped(<target> [PIE] [FORTIFIED <name>...])
#
# adds the CTest test <target>.shipped (label "exports") that reads a
# deliverable with readelf and fails unless it has full RELRO, a
# non-executable stack, imports the stack protector's __stack_chk_fail and
# the listed fortified C library calls, is a position-independent executable
# (PIE), and carries no test door (no getenv import, no name of the kernel
# module stand-in). Sanitizer builds replace what it checks and get no such
# test; Debug builds are not fortified, so their FORTIFIED list is empty.

set(TRAMIX_EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/check-exports.cmake)
set(TRAMIX_SHIPPED_CHECK ${CMAKE_CURRENT_LIST_DIR}/check-shipped.cmake)

# The loader's file name, from the AS_NEEDED group of the C library's link
# script (libc.so): ld-linux-x86-64.so.2 on the host, ld-linux-armhf.so.3 on
# the ARM build.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libc.so
                OUTPUT_VARIABLE libc_script OUTPUT_STRIP_TRAILING_WHITESPACE)
set(TRAMIX_C_LOADER "")
if(EXISTS "${libc_script}")
  file(READ "${libc_script}" libc_script_text)
  if(libc_script_text MATCHES "AS_NEEDED *\\( *([^ )]+)")
    get_filename_component(TRAMIX_C_LOADER "${CMAKE_MATCH_1}" NAME)
  endif()
endif()

# The library that holds the stack protector's guard value where code reads
# it from a global (__stack_chk_guard): the loader on 32-bit ARM; on x86_64
# the guard lives in thread-local data and no library is needed for it.
set(TRAMIX_STACK_GUARD_LIB "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(TRAMIX_STACK_GUARD_LIB ${TRAMIX_C_LOADER})
endif()

function(tramix_exported_by library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NAMES;OBJECTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tramix_exported_by(${library}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set_property(TARGET ${library} APPEND PROPERTY TRAMIX_EXPORT_NAMES ${arg_NAMES})
  set_property(TARGET ${library} APPEND PROPERTY TRAMIX_EXPORT_OBJECTS ${arg_OBJECTS})
endfunction()

function(tramix_exports target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NAMES;OBJECTS;WITH")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tramix_exports(${target}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(library IN LISTS arg_WITH)
    if(NOT TARGET ${library})
      message(FATAL_ERROR "tramix_exports(${target}): WITH ${library} is not a target")
    endif()
    get_target_property(names ${library} TRAMIX_EXPORT_NAMES)
    get_target_property(objects ${library} TRAMIX_EXPORT_OBJECTS)
    if(names)
      list(APPEND arg_NAMES ${names})
    endif()
    if(objects)
      list(APPEND arg_OBJECTS ${objects})
    endif()
  endforeach()

  set(required ${arg_NAMES})
  foreach(entry IN LISTS arg_OBJECTS)
    if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([0-9]+)$")
      message(FATAL_ERROR "tramix_exports(${target}): OBJECTS entry '${entry}' is not name=bytes")
    endif()
    list(APPEND required ${CMAKE_MATCH_1})
  endforeach()
  list(REMOVE_DUPLICATES required)

  set(script "{\n")
  if(required)
    string(APPEND script "  global:\n")
    foreach(name IN LISTS required)
      string(APPEND script "    ${name};\n")
    endforeach()
  endif()
  string(APPEND script "  local: *;\n};\n")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "${script}" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  foreach(name IN LISTS required)
    target_link_options(${target} PRIVATE "LINKER:--undefined=${name}")
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})

  # The list the check compares against: one name a line, data names
  # followed by their size in bytes.
  set(listing "")
  foreach(name IN LISTS arg_NAMES)
    string(APPEND listing "${name}\n")
  endforeach()
  foreach(entry IN LISTS arg_OBJECTS)
    string(REPLACE "=" " " entry "${entry}")
    string(APPEND listing "${entry}\n")
  endforeach()
  set(names_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.txt)
  file(CONFIGURE OUTPUT ${names_file} CONTENT "${listing}" @ONLY)

  if(TRAMIX_TESTS)
    add_test(NAME ${target}.exports
             COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
                     -DNAMES_FILE=${names_file} -P ${TRAMIX_EXPORTS_CHECK})
    set_tests_properties(${target}.exports PROPERTIES LABELS exports)
  endif()
endfunction()

function(tramix_needed target)
  if(NOT TRAMIX_TESTS OR TRAMIX_SANITIZE)
    return()
  endif()
  list(JOIN ARGN "\n" listing)
  set(needed_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.needed.txt)
  file(CONFIGURE OUTPUT ${needed_file} CONTENT "${listing}\n" @ONLY)
  add_test(NAME ${target}.needed
           COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIBRARY=$<TARGET_FILE:${target}>
                   -DNEEDED_FILE=${needed_file} -P ${TRAMIX_EXPORTS_CHECK})
  set_tests_properties(${target}.needed PROPERTIES LABELS exports)
endfunction()

function(tramix_shipped target)
  if(NOT TRAMIX_TESTS OR TRAMIX_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "PIE" "" "FORTIFIED")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tramix_shipped(${target}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(fortified "$<$<NOT:$<CONFIG:Debug>>:${arg_FORTIFIED}>")
  add_test(NAME ${target}.shipped
           COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DFILE=$<TARGET_FILE:${target}>
                   -DPIE=${arg_PIE} "-DFORTIFIED=${fortified}" -P ${TRAMIX_SHIPPED_CHECK})
  set_tests_properties(${target}.shipped PROPERTIES LABELS exports)
endfunction()

if(TRAMIX_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/exports-selftest ${CMAKE_BINARY_DIR}/exports-selftest)
endif()
