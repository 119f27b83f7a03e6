#pragma once
// The path group: standard directories and path arithmetic on texts, with
// '/' as the separator.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/plugin.h"
#include "common/result.h"

namespace mervo::bridge::paths {

inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kNoBasename = "path does not have a basename";

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& paths);
// Against current_directory, the process's own in the command.
std::string resolve(const std::vector<std::string>& paths, std::string_view current_directory);
Result<std::string> dirname(std::string_view path);
Result<std::string> extname(std::string_view path);
Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext);
bool is_absolute(std::string_view path);

// path appended to directory; an absolute path replaces it.
std::string push(std::string directory, std::string_view path);
// path appended to the resource directory one component at a time, the
// root as "_root_" and ".." as "_up_", so it cannot leave the directory.
std::string push_below_resources(std::string directory, std::string_view path);

}  // namespace mervo::bridge::paths
