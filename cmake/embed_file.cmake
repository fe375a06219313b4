# Turns one file into a C++ header holding its bytes as a std::string_view.
# Usage: cmake -DINPUT=file -DOUTPUT=header -DSYMBOL=name -DNAMESPACE=ns -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Every byte becomes its own "\xNN" literal so that no escape can swallow the next byte.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\"\\\\x\\1\"" body "${hex}")
string(REGEX REPLACE "((\"[^\"]*\"){32})" "\\1\n    " body "${body}")
if(size EQUAL 0)
  set(body "\"\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\ninline constexpr std::string_view ${SYMBOL}{\n    ${body},\n    ${size}};\n\n} // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
