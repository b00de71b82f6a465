# Installs the build into a fresh prefix and checks that a Linux desktop finds
# the program there: the executable, its launcher and its icon.
cmake_minimum_required(VERSION 3.25)
# Run with -DBUILD_DIR=<build folder> -DPREFIX=<empty folder to install into>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path bin/kadrelo share/applications/kadrelo.desktop
    share/icons/hicolor/16x16/apps/kadrelo.png share/icons/hicolor/scalable/apps/kadrelo.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/kadrelo.desktop" entry)
if(NOT entry MATCHES "^\\[Desktop Entry\\]\n")
  message(FATAL_ERROR "the launcher does not begin with its group")
endif()
foreach(line "Type=Application" "Name=Kadrelo" "Exec=kadrelo" "Icon=kadrelo")
  if(NOT entry MATCHES "\n${line}\n")
    message(FATAL_ERROR "the launcher lacks the line ${line}")
  endif()
endforeach()
