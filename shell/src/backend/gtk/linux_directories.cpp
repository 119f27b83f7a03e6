/*
 * Turns each BaseDirectory value into a path string, creating no folder on the way.
 * system_environment gathers the inputs, and base_directory picks the helper for the requested
 * value. Variables that name a directory count only when they hold an absolute path; otherwise
 * most lookups fall back to a folder below the home directory, and to nullopt when there is no
 * home either. The user's own folders come from user-dirs.dirs, which is opened and parsed again
 * at each request, so nothing is cached between calls.
 */
#include "backend/gtk/linux_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mervo::platform::linux_dirs {
namespace {

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// An empty or relative HOME is passed over just like an unset one, and the account's home must
// pass the same test.
std::optional<std::string> home_directory(const DirectoryEnvironment& environment) {
  if (auto home = environment.variable("HOME"); home && is_absolute(*home)) return home;
  if (environment.account_home && is_absolute(*environment.account_home)) return environment.account_home;
  return std::nullopt;
}

// An XDG base directory: the variable when it holds an absolute path (the
// XDG rules ignore relative ones), otherwise home + fallback.
std::optional<std::string> xdg_directory(const DirectoryEnvironment& environment, const char* variable,
                                         const char* fallback) {
  if (auto value = environment.variable(variable); value && is_absolute(*value)) return value;
  auto home = home_directory(environment);
  if (!home) return std::nullopt;
  return *home + "/" + fallback;
}

std::optional<std::string> config_home(const DirectoryEnvironment& environment) {
  return xdg_directory(environment, "XDG_CONFIG_HOME", ".config");
}
std::optional<std::string> data_home(const DirectoryEnvironment& environment) {
  return xdg_directory(environment, "XDG_DATA_HOME", ".local/share");
}
std::optional<std::string> cache_home(const DirectoryEnvironment& environment) {
  return xdg_directory(environment, "XDG_CACHE_HOME", ".cache");
}

// One value of user-dirs.dirs: "$HOME/rest" or "/absolute", in double
// quotes, with backslash escapes.
std::optional<std::string> user_dirs_value(std::string_view raw, const std::string& home) {
  // raw is all the text after the equals sign, so an unquoted value or a space before the opening
  // quote is rejected here. Text after the closing quote is ignored.
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  std::string value;
  bool closed = false;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // The character after a backslash is taken literally, so an escaped quote does not end the
    // value. A backslash that ends the line has nothing to escape and is kept, but the value is
    // then unclosed and gets rejected below.
    if (c == '\\' && i + 1 < raw.size()) {
      value += raw[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      value += c;
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHomePrefix = "$HOME";
  // The prefix must be followed by a slash or by nothing: "$HOMEWORK/x" is not below the home
  // directory, and since it is not absolute either, it yields nullopt.
  if (value.starts_with(kHomePrefix) &&
      (value.size() == kHomePrefix.size() || value[kHomePrefix.size()] == '/')) {
    // For "$HOME/Music/" rest goes from "/Music/" to "/Music" and is appended to home. For
    // "$HOME/" rest stays "/", which gives home itself without a trailing slash.
    std::string rest = value.substr(kHomePrefix.size());
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    return rest == "/" || rest.empty() ? home : home + rest;
  }
  if (is_absolute(value)) return value;
  return std::nullopt;
}

// A home is required even when XDG_CONFIG_HOME locates the file, because values may be relative to
// $HOME. If the file cannot be opened, the loop never runs and the result is nullopt.
std::optional<std::string> user_directory(const DirectoryEnvironment& environment, std::string_view name) {
  auto home = home_directory(environment);
  auto config = config_home(environment);
  if (!home || !config) return std::nullopt;
  std::ifstream file(*config + "/user-dirs.dirs");
  std::optional<std::string> found;
  std::string line;
  while (std::getline(file, line)) {
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text.front() == '#') continue;
    const auto equals = text.find('=');
    // The name must match everything before the equals sign exactly. A matching line whose value
    // does not parse leaves an earlier good value in place.
    if (equals == std::string_view::npos || text.substr(0, equals) != name) continue;
    // A later line for the same name wins, as when the file is sourced.
    if (auto value = user_dirs_value(text.substr(equals + 1), *home)) found = std::move(value);
  }
  return found;
}

// A missing base passes straight through as nullopt, so callers can hand over a lookup's result
// unchecked. With base "/home/u/.local/share", identifier "app" and below "logs", the result is
// "/home/u/.local/share/app/logs".
std::optional<std::string> in_app_folder(std::optional<std::string> base, std::string_view app_identifier,
                                         std::string_view below = {}) {
  if (!base) return std::nullopt;
  std::string path = *base + "/" + std::string(app_identifier);
  if (!below.empty()) path += "/" + std::string(below);
  return path;
}

std::optional<std::string> executable_directory(const DirectoryEnvironment& environment) {
  if (auto bin_home = environment.variable("XDG_BIN_HOME"); bin_home && is_absolute(*bin_home))
    return bin_home;
  auto home = home_directory(environment);
  if (!home) return std::nullopt;
  return *home + "/.local/bin";
}

}  // namespace

DirectoryEnvironment system_environment() {
  DirectoryEnvironment environment;
  // Variables are looked up at each call, whereas the account's home and the program's path are
  // captured once. The value is copied because a later change to the environment may invalidate
  // getenv's pointer.
  environment.variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  // getpwuid_r puts the strings that entry points to in this buffer, so pw_dir has to be copied
  // before the buffer goes. An entry too large for it makes the call fail and leaves account_home
  // unset.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 alone is not enough: a user without an entry also gives 0, with found left null.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    environment.account_home = std::string(found->pw_dir);
  }
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // On failure the path stays empty, which base_directory reports as no resource folder.
  if (!error) environment.executable_path = executable.string();
  return environment;
}

std::string resource_directory(const std::string& executable_path, std::string_view app_identifier) {
  namespace fs = std::filesystem;
  const fs::path program_folder = fs::path(executable_path).parent_path();
  fs::path folder = program_folder;
  // "/usr/bin/prog" gives "/usr/share/<identifier>", while "/work/build/prog" gives "/work/build".
  if (program_folder.filename() == "bin") {
    folder = program_folder.parent_path() / "share" / std::string(app_identifier);
  }
  std::error_code error;
  // Resolves symlinks in the part of the path that exists and keeps the rest, so a folder not yet
  // created is no error. If resolving does fail, the unresolved path is returned.
  fs::path canonical = fs::weakly_canonical(folder, error);
  return (error ? folder : canonical).string();
}

std::optional<std::string> base_directory(BaseDirectory base, std::string_view app_identifier,
                                          const DirectoryEnvironment& environment) {
  switch (base) {
    case BaseDirectory::audio:
      return user_directory(environment, "XDG_MUSIC_DIR");
    case BaseDirectory::cache:
      return cache_home(environment);
    case BaseDirectory::config:
      return config_home(environment);
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return data_home(environment);
    case BaseDirectory::document:
      return user_directory(environment, "XDG_DOCUMENTS_DIR");
    case BaseDirectory::download:
      return user_directory(environment, "XDG_DOWNLOAD_DIR");
    case BaseDirectory::picture:
      return user_directory(environment, "XDG_PICTURES_DIR");
    case BaseDirectory::public_share:
      return user_directory(environment, "XDG_PUBLICSHARE_DIR");
    case BaseDirectory::video:
      return user_directory(environment, "XDG_VIDEOS_DIR");
    case BaseDirectory::resource:
      if (environment.executable_path.empty()) return std::nullopt;
      return resource_directory(environment.executable_path, app_identifier);
    case BaseDirectory::temp:
      if (auto temp = environment.variable("TMPDIR"); temp && is_absolute(*temp)) return temp;
      // Unlike the other lookups, this one has a fixed fallback and never yields nullopt.
      return std::string("/tmp");
    case BaseDirectory::app_config:
      return in_app_folder(config_home(environment), app_identifier);
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return in_app_folder(data_home(environment), app_identifier);
    case BaseDirectory::app_cache:
      return in_app_folder(cache_home(environment), app_identifier);
    case BaseDirectory::app_log:
      return in_app_folder(data_home(environment), app_identifier, "logs");
    case BaseDirectory::desktop:
      return user_directory(environment, "XDG_DESKTOP_DIR");
    case BaseDirectory::executable:
      return executable_directory(environment);
    case BaseDirectory::font:
      if (auto data = data_home(environment)) return *data + "/fonts";
      return std::nullopt;
    case BaseDirectory::home:
      return home_directory(environment);
    case BaseDirectory::runtime:
      if (auto runtime = environment.variable("XDG_RUNTIME_DIR"); runtime && is_absolute(*runtime))
        return runtime;
      // There is no fallback below home here: without a usable variable the caller gets nothing.
      return std::nullopt;
    case BaseDirectory::template_files:
      return user_directory(environment, "XDG_TEMPLATES_DIR");
  }
  return std::nullopt;
}

std::optional<std::string> download_directory(const DirectoryEnvironment& environment) {
  // base_directory answers nullopt when the file names no download folder; this function goes on
  // to a default, so only a missing home leaves it without a result.
  if (auto named = user_directory(environment, "XDG_DOWNLOAD_DIR")) return named;
  auto home = home_directory(environment);
  if (!home) return std::nullopt;
  return *home + "/Downloads";
}

}  // namespace mervo::platform::linux_dirs
