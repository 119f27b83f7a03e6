#pragma once
// The standard directories on Linux: the XDG base directories, the user
// directories file (user-dirs.dirs), the application identifier for the
// application's own folders and the resource folder next to the program.
// No toolkit code: the inputs come in as a DirectoryEnvironment so that
// tests can give a fake home and fake variables.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/directories.h"

namespace mervo::platform::linux_dirs {

struct DirectoryEnvironment {
  // An environment variable's value, nullopt when unset.
  std::function<std::optional<std::string>(const char* name)> variable;
  // The home directory from the password database, for when HOME is unset.
  std::optional<std::string> account_home;
  // The running program's absolute path.
  std::string executable_path;
};

// The process's own environment.
DirectoryEnvironment system_environment();

// The resource folder: <prefix>/share/<identifier> when the program lives in
// a "bin" folder (the installed layout, <prefix>/bin/<program>), otherwise
// the program's own folder (the build layout). Made canonical when it
// exists.
std::string resource_directory(const std::string& executable_path, std::string_view app_identifier);

// The directory for base, or nullopt when the system has none (no home, no
// runtime directory, a user directory the user has not set).
std::optional<std::string> base_directory(BaseDirectory base, std::string_view app_identifier,
                                          const DirectoryEnvironment& environment);

// Where downloads are saved: the user's download directory, or the XDG
// default <home>/Downloads when user-dirs.dirs names none. nullopt without
// a home.
std::optional<std::string> download_directory(const DirectoryEnvironment& environment);

}  // namespace mervo::platform::linux_dirs
