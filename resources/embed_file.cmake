# Writes OUTPUT, a C++ file whose function FUNCTION (in namespace
# velloro::resources) returns the bytes of INPUT. Run with cmake -P.
if(NOT INPUT OR NOT OUTPUT OR NOT FUNCTION)
  message(FATAL_ERROR "embed_file.cmake needs INPUT, OUTPUT and FUNCTION")
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes per line keeps the generated file readable in a debugger.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${name} by resources/embed_file.cmake; do not edit.
#include \"resources/embedded_files.h\"

namespace velloro::resources {
namespace {
const unsigned char kBytes[${size}] = {
${bytes}
};
}  // namespace

std::span<const unsigned char> ${FUNCTION}() { return {kBytes, sizeof kBytes}; }

}  // namespace velloro::resources
")
# Only a changed file touches the output, so an unchanged font rebuilds nothing.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
