#pragma once
// Files dragged onto a web view from another application reach the page
// through the web view's script world: the world's file-drop script defines
// kFileDropWorldGlobal, and the bytes of a drop that the page took are
// fetched, once, from the path kFileDropPath/ID on the world's own custom
// scheme.

#include <string_view>

namespace mervo::platform {

inline constexpr std::string_view kFileDropWorldGlobal = "__MERVO_FILE_DROP__";
inline constexpr std::string_view kFileDropPath = "__file_drop__";

}  // namespace mervo::platform
