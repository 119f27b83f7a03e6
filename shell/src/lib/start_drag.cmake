# The shell's start_drag page command and the main window's drag script.
# Included from the bridge's CMakeLists (it needs mervo_embed_scripts); the
# shell library links mervo_start_drag.
add_library(mervo_start_drag STATIC ${CMAKE_CURRENT_LIST_DIR}/start_drag.cpp)
target_link_libraries(mervo_start_drag PUBLIC mervo_bridge)
mervo_warnings(mervo_start_drag)
mervo_embed_scripts(
  TARGET mervo_start_drag
  NAMESPACE mervo::desktop::scripts
  HEADER start_drag_script
  SOURCE_URL_PREFIX mervo-shell/
  SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/start_drag.js)
