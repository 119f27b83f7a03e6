# Run with cmake -P. Writes HEADER and SOURCE holding each script of SCRIPTS
# ("|"-separated) as a std::string_view named after the file, followed by a
# //# sourceURL= line; a file is replaced only when its content differs.
string(REPLACE "|" ";" scripts "${SCRIPTS}")
set(delimiter "MERVO_SCRIPT")

set(header_text "// Generated from the page scripts; edit the .js files instead.\n#pragma once\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n")
set(source_text "// Generated from the page scripts; edit the .js files instead.\n#include \"${INCLUDE_NAME}\"\n\nnamespace ${NAMESPACE} {\n\n")

foreach(script IN LISTS scripts)
  get_filename_component(file_name ${script} NAME)
  get_filename_component(name ${script} NAME_WE)
  file(READ ${script} content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${script} contains the raw string delimiter")
  endif()
  string(APPEND header_text "extern const std::string_view ${name};\n")
  string(APPEND source_text "const std::string_view ${name} = R\"${delimiter}(${content}//# sourceURL=${SOURCE_URL_PREFIX}${file_name}\n)${delimiter}\";\n\n")
endforeach()

string(APPEND header_text "\n}  // namespace ${NAMESPACE}\n")
string(APPEND source_text "}  // namespace ${NAMESPACE}\n")

foreach(kind header source)
  string(TOUPPER ${kind} variable)
  set(target ${${variable}})
  file(WRITE ${target}.tmp "${${kind}_text}")
  file(COPY_FILE ${target}.tmp ${target} ONLY_IF_DIFFERENT)
  file(REMOVE ${target}.tmp)
endforeach()
