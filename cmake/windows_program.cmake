# noise_windows_program(<target>)
#
# Makes the program <target> a Windows desktop program:
#   - a GUI-subsystem .exe (no console window of its own; main stays its
#     entry), with kit/win/console_attach.cpp linked in, which attaches it
#     to the console it was started from, if any;
#   - its resources, compiled with windres from
#     packaging/windows/program.rc.in: the icon (16 to 256 pixels, made with
#     icotool from packaging/icons), the version information (the project's
#     version, the description from the program's menu entry, the holder and
#     licence from LICENSE) and the manifest (packaging/windows/program.manifest.in).
# Everything comes from CMake's project() and the files named, so nothing
# is edited by hand for a release. Call it in the folder that makes the
# target (the rules of generated files belong to it). Writes <target>.ico,
# .manifest, .rc and .res.obj into the current build folder.

include_guard(GLOBAL)

find_program(NOISE_ICOTOOL icotool)
if(NOT NOISE_ICOTOOL)
  message(FATAL_ERROR "icotool not found (Debian: icoutils); it makes the programs' icons")
endif()
if(NOT CMAKE_RC_COMPILER)
  message(FATAL_ERROR "no resource compiler: set CMAKE_RC_COMPILER (cmake/mingw-w64-i686.cmake does)")
endif()

function(noise_windows_program target)
  set(NOISE_PROGRAM ${target})
  # The copyright line and licence name of LICENSE.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines LIMIT_COUNT 5)
  set(NOISE_COPYRIGHT "")
  set(NOISE_LICENCE "")
  foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(NOISE_COPYRIGHT "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([A-Za-z0-9.-]+) License$")
      set(NOISE_LICENCE "${CMAKE_MATCH_1} licence")
    endif()
  endforeach()
  if(NOT NOISE_COPYRIGHT MATCHES "^[0-9]+ (.+)$" OR NOISE_LICENCE STREQUAL "")
    message(FATAL_ERROR "LICENSE does not open with '<name> License' and 'Copyright (c) <year> <holder>'")
  endif()
  set(NOISE_HOLDER "${CMAKE_MATCH_1}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

  # GenericName and Comment of the program's menu entry.
  set(entry ${PROJECT_SOURCE_DIR}/packaging/desktop/${target}.desktop.in)
  file(STRINGS ${entry} lines REGEX "^(GenericName|Comment)=")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z]+)=(.*)$" _ "${line}")
    set(entry_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT entry_GenericName OR NOT entry_Comment)
    message(FATAL_ERROR "${entry} has no GenericName= or no Comment=")
  endif()
  foreach(text entry_GenericName entry_Comment)
    if(${text} MATCHES "[\"<>&]")
      message(FATAL_ERROR "${entry}: ${${text}} holds a character the resources cannot take as it is")
    endif()
  endforeach()
  set(NOISE_DESCRIPTION "${target} - ${entry_GenericName}")
  set(NOISE_COMMENT "${entry_Comment}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${entry})

  # 1.0.0 as the resource's numbers 1,0,0,0 and the manifest's 1.0.0.0.
  set(numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  string(REPLACE ";" "," NOISE_VERSION_COMMAS "${numbers}")
  string(REPLACE ";" "." NOISE_VERSION_QUAD "${numbers}")

  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(NOISE_ICON ${out}/${target}.ico)
  set(NOISE_MANIFEST ${out}/${target}.manifest)
  set(NOISE_RESOURCE_IDS ${PROJECT_SOURCE_DIR}/kit/win/resource_ids.h)
  set(templates ${PROJECT_SOURCE_DIR}/packaging/windows)
  configure_file(${templates}/program.manifest.in ${NOISE_MANIFEST} @ONLY)
  configure_file(${templates}/program.rc.in ${out}/${target}.rc @ONLY)

  # The icon: each size of the menu icons; the largest stored as PNG, as
  # Windows (Vista and later) expects of a 256-pixel picture.
  set(icons ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor)
  set(small "")
  foreach(size 16 32 48 64 128)
    list(APPEND small ${icons}/${size}x${size}/apps/${target}.png)
  endforeach()
  set(large ${icons}/256x256/apps/${target}.png)
  add_custom_command(OUTPUT ${NOISE_ICON}
    COMMAND ${NOISE_ICOTOOL} --create --output=${NOISE_ICON} ${small} --raw=${large}
    DEPENDS ${small} ${large}
    COMMENT "The icon of ${target}.exe"
    VERBATIM)

  set(resources ${out}/${target}.res.obj)
  add_custom_command(OUTPUT ${resources}
    COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
            --input=${out}/${target}.rc --output=${resources}
    DEPENDS ${out}/${target}.rc ${NOISE_ICON} ${NOISE_MANIFEST} ${NOISE_RESOURCE_IDS}
    COMMENT "The resources of ${target}.exe"
    VERBATIM)
  target_sources(${target} PRIVATE ${resources} ${PROJECT_SOURCE_DIR}/kit/win/console_attach.cpp)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
