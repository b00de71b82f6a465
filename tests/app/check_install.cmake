# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks that a Linux desktop finds
# the program there: the executable, its launcher, icon, software-centre entry
# and manual page, the launcher and the metadata naming each other by the
# application id.
cmake_minimum_required(VERSION 3.25)
# Run with -DBUILD_DIR=<build folder> -DPREFIX=<empty folder to install into>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(id io.github.kadrelo.Kadrelo)
foreach(path bin/kadrelo share/applications/${id}.desktop share/metainfo/${id}.metainfo.xml
    share/icons/hicolor/16x16/apps/${id}.png share/icons/hicolor/scalable/apps/${id}.svg
    share/man/man1/kadrelo.1)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/${id}.desktop" entry)
# Comments only before the group that every launcher begins with.
if(NOT entry MATCHES "^(#[^\n]*\n)*\\[Desktop Entry\\]\n")
  message(FATAL_ERROR "the launcher does not begin with its group")
endif()
foreach(line "Type=Application" "Name=Kadrelo" "Exec=kadrelo" "Icon=${id}")
  if(NOT entry MATCHES "\n${line}\n")
    message(FATAL_ERROR "the launcher lacks the line ${line}")
  endif()
endforeach()

file(READ "${PREFIX}/share/metainfo/${id}.metainfo.xml" metainfo)
foreach(element "<id>${id}</id>" "<launchable type=\"desktop-id\">${id}.desktop</launchable>"
    "<binary>kadrelo</binary>")
  if(NOT metainfo MATCHES "${element}")
    message(FATAL_ERROR "the metainfo lacks ${element}")
  endif()
endforeach()

# The software centre's view of the tree: the metadata valid, and the launcher
# it names installed beside it.
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net --strict "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree found faults:\n${report}")
endif()
