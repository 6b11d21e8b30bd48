# Run by velko_embed_files at build time: writes one header with the joined bytes of INPUTS.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(body "")
set(size 0)
foreach(f ${inputs})
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${size} + ${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND body "${hex}\n")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated at build time; do not edit.\n#pragma once\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n"
"inline constexpr char ${SYMBOL}_bytes[] = {\n${body}'\\0'};\n"
"inline constexpr std::string_view ${SYMBOL}{${SYMBOL}_bytes, ${size}};\n\n} // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
