# kit_program_identity(<target> HELP <file> ICONS <png>...)
#
# Writes <target>_identity.cpp into the current build folder and adds it to
# the program <target>: the program's name and version (PROJECT_VERSION),
# the text of HELP (what the program shows, an empty line, then its own keys
# and mouse, as --help prints them) and the ICONS' bytes (PNG files,
# smallest first), handed to the kit before main (kit/program_identity.h).
# The build is configured again when one of the files changes.
function(kit_program_identity target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HELP" "ICONS")
  # A file's bytes as the items of a C array.
  function(_kit_bytes file out)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
           "\\1\n    " bytes "${bytes}")
    set(${out} "${bytes}" PARENT_SCOPE)
  endfunction()

  _kit_bytes("${ARG_HELP}" help)
  set(arrays "")
  set(entries "")
  set(n 0)
  foreach(icon IN LISTS ARG_ICONS)
    _kit_bytes("${icon}" bytes)
    string(APPEND arrays "const unsigned char icon${n}[] = {\n    ${bytes}};\n")
    string(APPEND entries "    {icon${n}, sizeof icon${n}},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_identity.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT [==[
// Written by the build (kit/program_identity.cmake): who @target@ is.
#include "program_identity.h"

namespace {

const char help[] = {
    @help@0};
@arrays@
const kit::IconPicture icons[] = {
@entries@};

const kit::ProgramIdentity identity{"@target@", "@PROJECT_VERSION@", help, icons, sizeof icons / sizeof icons[0]};

[[maybe_unused]] const bool started = kit::startProgram(identity);

}  // namespace
]==] @ONLY)
  target_sources(${target} PRIVATE "${source}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_HELP}" ${ARG_ICONS})
endfunction()
