# SPDX-License-Identifier: GPL-3.0-or-later
# Fails unless every place that states the version states project(VERSION):
# the program's --version, the Debian changelog's upstream version, the newest
# release of the AppStream metadata and the manual page's footer.
# Run with -DVERSION=<project version> -DROOT=<checkout> -DPROGRAM=<kadrelo>.
cmake_minimum_required(VERSION 3.25)

set(problems)
function(expect what found)
  if(NOT found STREQUAL VERSION)
    set(problems "${problems}\n  ${what}: '${found}', not '${VERSION}'" PARENT_SCOPE)
  endif()
endfunction()

# The first entry is the newest: "kadrelo ([epoch:]upstream[-revision]) ...".
file(STRINGS "${ROOT}/debian/changelog" first LIMIT_COUNT 1)
if(NOT first MATCHES "^kadrelo \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not begin with a kadrelo entry: ${first}")
endif()
string(REGEX REPLACE "^[0-9]+:" "" upstream "${CMAKE_MATCH_1}")
string(REGEX REPLACE "-[^-]+$" "" upstream "${upstream}")
expect("debian/changelog" "${upstream}")

# AppStream lists releases newest first (its validator warns otherwise).
set(metainfo "${ROOT}/src/app/resources/io.github.kadrelo.Kadrelo.metainfo.xml")
file(READ "${metainfo}" xml)
if(NOT xml MATCHES "<release [^>]*version=\"([^\"]+)\"")
  message(FATAL_ERROR "no release in ${metainfo}")
endif()
expect("the metainfo's newest release" "${CMAKE_MATCH_1}")

file(STRINGS "${ROOT}/doc/kadrelo.1" th REGEX "^\\.TH ")
if(NOT th MATCHES "\"Kadrelo ([^\"]+)\"")
  message(FATAL_ERROR "the manual page's .TH line names no version: ${th}")
endif()
expect("the manual page's .TH line" "${CMAKE_MATCH_1}")

execute_process(COMMAND "${PROGRAM}" --version RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 30)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kadrelo --version failed (${result}): ${err}")
endif()
string(STRIP "${out}" out)
# "Kadrelo 1.2.3": the version is the last word.
string(REGEX REPLACE "^.* " "" shown "${out}")
expect("kadrelo --version ('${out}')" "${shown}")

if(problems)
  message(FATAL_ERROR "versions differ from project(VERSION) ${VERSION}:${problems}")
endif()
message(STATUS "every version is ${VERSION}")
