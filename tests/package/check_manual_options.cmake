# SPDX-License-Identifier: GPL-3.0-or-later
# Fails unless the manual page's OPTIONS section describes exactly the options
# that the program's --help lists, short and long spellings alike.
# Run with -DPROGRAM=<kadrelo> -DPAGE=<kadrelo.1>.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE err
  TIMEOUT 30)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kadrelo --help failed (${result}): ${err}")
endif()
# Qt lists each option on a line of its own: "  -h, --help   Displays ...".
set(listed)
# Brackets and semicolons would bend CMake's list splitting; options have none.
string(REGEX REPLACE "[][;]" " " help "${help}")
string(REPLACE "\n" ";" lines "${help}")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +(-+[A-Za-z][^ ,]*(, -+[A-Za-z][^ ,]*)*)")
    string(REGEX MATCHALL "-+[A-Za-z][-A-Za-z0-9]*" names "${CMAKE_MATCH_1}")
    list(APPEND listed ${names})
  endif()
endforeach()
if(NOT listed)
  message(FATAL_ERROR "no options found in kadrelo --help:\n${help}")
endif()

# The page's options are the terms of its OPTIONS section: the line after each
# .TP, where a minus is written \-.
file(STRINGS "${PAGE}" page)
set(described)
set(in_options FALSE)
set(term FALSE)
foreach(line IN LISTS page)
  if(line MATCHES "^\\.SH ")
    set(in_options FALSE)
    if(line MATCHES "^\\.SH \"?OPTIONS\"?$")
      set(in_options TRUE)
    endif()
  elseif(in_options AND term)
    string(REPLACE "\\-" "-" line "${line}")
    string(REGEX MATCHALL "-+[A-Za-z0-9][-A-Za-z0-9]*" names "${line}")
    list(APPEND described ${names})
  endif()
  set(term FALSE)
  if(in_options AND line STREQUAL ".TP")
    set(term TRUE)
  endif()
endforeach()

list(SORT listed)
list(REMOVE_DUPLICATES listed)
list(SORT described)
list(REMOVE_DUPLICATES described)
if(NOT listed STREQUAL described)
  set(missing ${listed})
  if(described)
    list(REMOVE_ITEM missing ${described})
  endif()
  set(extra ${described})
  list(REMOVE_ITEM extra ${listed})
  message(FATAL_ERROR "the manual page's options differ from kadrelo --help:\n"
    "  listed by --help, not in the page: ${missing}\n  in the page, not listed by --help: ${extra}")
endif()
message(STATUS "the manual page describes ${listed}")
