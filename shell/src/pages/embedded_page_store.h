#pragma once
// Placeholder: the embedded page store and the window icon land with the
// local-page work. Kept minimal so the configuration can name the types.

#include <optional>

#include "platform/backend.h"

namespace mervo::pages {

class EmbeddedPageStore {};

inline EmbeddedPageStore build_embedded_page_store() { return {}; }
inline std::optional<platform::RgbaImage> build_default_window_icon() { return std::nullopt; }

}  // namespace mervo::pages
