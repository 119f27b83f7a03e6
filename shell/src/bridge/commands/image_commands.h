#pragma once
// The image group (RGBA images held as resources of the calling web view)
// and the resources group (closing any held resource).

#include <memory>

#include "bridge/plugin.h"
#include "bridge/resource_table.h"

namespace mervo::bridge {

inline constexpr std::string_view kImageFromBytesRefusal =
    "images can only be read from bytes when PNG or ICO decoding is built in, and this build has neither";
inline constexpr std::string_view kImageFromPathRefusal =
    "images can only be read from a file when PNG or ICO decoding is built in, and this build has neither";

void add_image_commands(Plugin& plugin, const std::shared_ptr<ResourceTables>& resources);
void add_resources_commands(Plugin& plugin, const std::shared_ptr<ResourceTables>& resources);

// The calling web view's table.
std::shared_ptr<ResourceTable> caller_table(ResourceTables& resources, const Invocation& invocation);

}  // namespace mervo::bridge
