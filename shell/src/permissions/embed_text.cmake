# Turns a readable text file into a C++ header holding it as a string_view.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<header> -DSYMBOL=<name> -P embed_text.cmake
# The header is rewritten only when its content changes, so dependants are
# rebuilt only when the source really changed.

set(delimiter "mervo_embed")
file(READ "${INPUT}" content)
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}\"")
endif()
get_filename_component(source_name "${INPUT}" NAME)

set(header "// Generated at build time from ${source_name}; edit that file, not this one.
#pragma once

#include <string_view>

namespace mervo::permissions {

inline constexpr std::string_view ${SYMBOL} = R\"${delimiter}(${content})${delimiter}\";

}  // namespace mervo::permissions
")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
