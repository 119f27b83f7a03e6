# mervo_embed_scripts(TARGET t NAMESPACE ns HEADER name SOURCE_URL_PREFIX p SCRIPTS a.js b.js ...)
# Turns page scripts into std::string_view constants (one per file, named
# after the file) in a generated header and source added to target t. The
# generated files are rewritten only when their content changes.
set(MERVO_EMBED_SCRIPT_TOOL ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake)

function(mervo_embed_scripts)
  cmake_parse_arguments(ARG "" "TARGET;NAMESPACE;HEADER;SOURCE_URL_PREFIX" "SCRIPTS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(header ${out_dir}/${ARG_HEADER}.h)
  set(source ${out_dir}/${ARG_HEADER}.cpp)
  set(stamp ${out_dir}/${ARG_HEADER}.stamp)
  set(scripts "")
  foreach(script IN LISTS ARG_SCRIPTS)
    get_filename_component(absolute ${script} ABSOLUTE)
    list(APPEND scripts ${absolute})
  endforeach()
  string(REPLACE ";" "|" script_arg "${scripts}")
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${header} ${source}
    COMMAND ${CMAKE_COMMAND}
      -DSCRIPTS=${script_arg}
      -DNAMESPACE=${ARG_NAMESPACE}
      -DHEADER=${header}
      -DSOURCE=${source}
      -DINCLUDE_NAME=${ARG_HEADER}.h
      -DSOURCE_URL_PREFIX=${ARG_SOURCE_URL_PREFIX}
      -P ${MERVO_EMBED_SCRIPT_TOOL}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${scripts} ${MERVO_EMBED_SCRIPT_TOOL}
    COMMENT "Embedding page scripts for ${ARG_TARGET}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${stamp} ${source})
  target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
endfunction()
