# cmake -DREADELF=<readelf> -DFILE=<program or library> [-DPIE=ON]
#       [-DFORTIFIED=<name;...>] -P check-shipped.cmake
#
# What a file that goes onto a phone must be:
#  - full RELRO: a GNU_RELRO segment and every relocation bound at load
#    (BIND_NOW, or NOW among FLAGS_1);
#  - a non-executable stack (GNU_STACK without E);
#  - with PIE: a position-independent executable (type DYN, PIE among FLAGS_1);
#  - the stack protector's __stack_chk_fail imported, and each name of
#    FORTIFIED (the C library's checked forms, __memcpy_chk say) imported;
#  - no test door: it imports no getenv or secure_getenv, and no string in it
#    names the kernel module stand-in or its redirector.

cmake_minimum_required(VERSION 3.25)

foreach(var READELF FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check-shipped: ${var} not given")
  endif()
endforeach()
get_filename_component(file_name ${FILE} NAME)

function(read_elf out)
  execute_process(COMMAND ${READELF} ${ARGN} --wide ${FILE}
                  OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "check-shipped: ${READELF} ${ARGN} failed on ${FILE}: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_elf(header -h)
read_elf(segments -l)
read_elf(dynamic -d)
read_elf(symbols --dyn-syms)

set(faults "")

if(NOT segments MATCHES "\n *GNU_RELRO ")
  list(APPEND faults "no GNU_RELRO segment (relocations stay writable)")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND faults "not bound at load (no BIND_NOW): partial RELRO only")
endif()
if(NOT segments MATCHES "\n *GNU_STACK [^\n]*\n?")
  list(APPEND faults "no GNU_STACK segment (the stack may be executable)")
else()
  string(REGEX MATCH "\n *GNU_STACK [^\n]*" stack_line "${segments}")
  # The flags are the last column but one, before the alignment.
  if(stack_line MATCHES " RWE +0x[0-9a-f]+$")
    list(APPEND faults "executable stack: ${stack_line}")
  endif()
endif()
if(PIE)
  if(NOT header MATCHES "Type: +DYN ")
    list(APPEND faults "not a position-independent executable (type is not DYN)")
  endif()
  if(NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*PIE")
    list(APPEND faults "not a position-independent executable (no PIE among FLAGS_1)")
  endif()
endif()

# Imported names: undefined entries of the dynamic symbol table, version
# suffixes dropped.
string(REGEX MATCHALL "[^\n]* UND [^\n]+" undefined "${symbols}")
set(imports "")
foreach(line IN LISTS undefined)
  if(line MATCHES " UND ([^ @]+)")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(name __stack_chk_fail ${FORTIFIED})
  if(NOT name IN_LIST imports)
    list(APPEND faults "does not import ${name}")
  endif()
endforeach()
foreach(name getenv secure_getenv)
  if(name IN_LIST imports)
    list(APPEND faults "imports ${name}: nothing on a phone is steered by the environment")
  endif()
endforeach()

file(STRINGS ${FILE} door REGEX "KMODULE|[Kk]module|redirect_frame|REDIRECT_")
if(door)
  list(APPEND faults "carries a test door's names: ${door}")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${file_name}:\n  ${text}")
endif()
message(STATUS "${file_name}: full RELRO, non-executable stack, stack protector"
               "${FORTIFIED}, no test door")
