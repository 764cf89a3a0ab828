# The licences of what we ship, in the folder licencas of the zip and of the
# installed program:
# - LICENCAS.txt, our notice: the program's own licence and, for each part
#   we ship, what it is, under which licence, and where its source is; for
#   Qt also the options we built it with and that the user may replace its
#   DLLs, as the LGPL asks. The installer shows it as its licence page.
# - the licence texts it names: the LGPL v3 and the GPL v3 it builds on, and
#   the copyright files Debian ships for Qt (with the notices of the code
#   Qt builds into its DLLs), for Qt's translations, for GCC's runtime
#   (with the GCC Runtime Library Exception) and for MinGW-w64
#   (winpthreads).
# Every file is UTF-8 with a byte-order mark and CR LF line breaks, which
# Notepad of any Windows and the installer's licence page read right.
# Included from this folder's CMakeLists.txt, after the runtime DLLs are
# found (runtime_<dll>) and Qt is found.

set(licences ${CMAKE_CURRENT_BINARY_DIR}/licencas)
string(ASCII 239 187 191 utf8_bom)

# Writes SOURCE as DESTINATION in the form above; DESTINATION's time stamp
# changes only when its text does.
function(torvane_windows_text source destination)
  file(READ ${source} text)
  string(FIND "${text}" "${utf8_bom}" at)
  if(at EQUAL 0)
    string(SUBSTRING "${text}" 3 -1 text)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  # Every line ends in a line break, the last one too (some of Debian's
  # copyright files end without one).
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination}.new "${utf8_bom}${text}")
  file(COPY_FILE ${destination}.new ${destination} ONLY_IF_DIFFERENT)
  file(REMOVE ${destination}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# The Debian binary package that installed FILE.
function(torvane_debian_package_of file out)
  get_filename_component(real ${file} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT owner MATCHES "^([^:, ]+)(:[^:]+)?: ")
    message(FATAL_ERROR "No Debian package owns ${real}; its licence cannot be shipped")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The source package PACKAGE was built from, as OUT_name and OUT_version,
# and the upstream version in PACKAGE's own version as OUT_upstream.
function(torvane_debian_source package out)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version} \${Version}" ${package}
                  OUTPUT_VARIABLE source RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT source MATCHES "^([^ ]+) ([^ ]+) ([0-9][0-9.]*)")
    message(FATAL_ERROR "The Debian package ${package} is not installed; it tells which source we ship")
  endif()
  set(${out}_name ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${out}_version ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${out}_upstream ${CMAKE_MATCH_3} PARENT_SCOPE)
endfunction()

# Qt: tools/build-qt-windows makes it from the source of the host's
# qt6-base-dev, so that package names the source, and the Qt found must be
# that version.
torvane_debian_source(qt6-base-dev qt_source)
if(NOT qt_source_upstream VERSION_EQUAL Qt6_VERSION)
  message(FATAL_ERROR "The Qt found is ${Qt6_VERSION}, but tools/build-qt-windows builds "
                      "${qt_source_upstream} (${qt_source_name} ${qt_source_version}); "
                      "the licence notice would name the wrong Qt")
endif()

# The configure options are read from tools/build-qt-windows itself, so
# that the notice names exactly what was built and the script, whose cache
# key hashes them, stays the one place they are written. Each line of its
# options=( ... ) block is kept as it stands (an option and its value stay
# together); comments are left out.
set(qt_recipe ${PROJECT_SOURCE_DIR}/tools/build-qt-windows)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qt_recipe})
file(STRINGS ${qt_recipe} recipe_lines)
set(qt_configure_options "")
set(in_options OFF)
set(options_closed OFF)
foreach(line IN LISTS recipe_lines)
  if(NOT in_options)
    if(line MATCHES "^options=\\($")
      set(in_options ON)
    endif()
    continue()
  endif()
  if(line MATCHES "^\\)$")
    set(options_closed ON)
    break()
  endif()
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "[\"'$\\\\`]")
    message(FATAL_ERROR "${qt_recipe}: the option line '${line}' is more than plain words; "
                        "the licence notice cannot show it as built")
  endif()
  string(APPEND qt_configure_options "    ${line}\n")
endforeach()
if(NOT options_closed OR qt_configure_options STREQUAL "")
  message(FATAL_ERROR "${qt_recipe}: no options=( ... ) block found; "
                      "the licence notice needs Qt's configure options")
endif()
string(REGEX REPLACE "\n$" "" qt_configure_options "${qt_configure_options}")

# Qt's translation comes as Debian ships it, from the source package of
# Qt's translations of the same version.
torvane_debian_package_of(${qt_translation} translation_package)
torvane_debian_source(${translation_package} translation_source)

# The MinGW runtime: each DLL's notices are the copyright file of the
# Debian package it comes from.
torvane_debian_package_of(${runtime_libstdc++-6.dll} gcc_package)
torvane_debian_package_of(${runtime_libgcc_s_seh-1.dll} gcc_package_too)
torvane_debian_package_of(${runtime_libwinpthread-1.dll} mingw_package)
if(NOT gcc_package STREQUAL gcc_package_too)
  message(FATAL_ERROR "libstdc++-6.dll and libgcc_s_seh-1.dll come from different packages "
                      "(${gcc_package}, ${gcc_package_too}); name both in LICENCAS.txt")
endif()
# Debian's MinGW GCC calls itself "12-posix"; its package has the full
# version. The same compiler built Qt.
torvane_debian_source(${gcc_package} gcc_source)
torvane_debian_source(${mingw_package} mingw_source)

torvane_windows_text(/usr/share/common-licenses/LGPL-3 ${licences}/LGPL-3.txt)
torvane_windows_text(/usr/share/common-licenses/GPL-3 ${licences}/GPL-3.txt)
torvane_windows_text(/usr/share/doc/qt6-base-dev/copyright ${licences}/Qt-copyright.txt)
torvane_windows_text(/usr/share/doc/${translation_package}/copyright ${licences}/Qt-traducao-copyright.txt)
torvane_windows_text(/usr/share/doc/${gcc_package}/copyright ${licences}/GCC-copyright.txt)
torvane_windows_text(/usr/share/doc/${mingw_package}/copyright ${licences}/MinGW-w64-copyright.txt)
set(licence_notice ${licences}/LICENCAS.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/LICENCAS.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENCAS.txt @ONLY)
torvane_windows_text(${CMAKE_CURRENT_BINARY_DIR}/LICENCAS.txt ${licence_notice})

install(FILES ${licence_notice} ${licences}/LGPL-3.txt ${licences}/GPL-3.txt
              ${licences}/Qt-copyright.txt ${licences}/Qt-traducao-copyright.txt ${licences}/GCC-copyright.txt
              ${licences}/MinGW-w64-copyright.txt
        DESTINATION licencas)
