/*
 * Does path arithmetic on plain text and offers it to pages as the commands of the path plugin.
 * Most functions split the text with components(), handle each part by its kind and build a new
 * text; none of them looks at the disk, so links are not followed and names need not exist.
 * Outside facts enter in two commands: resolve_directory asks the platform backend for a base
 * directory, and resolve reads the process's current directory. Handlers read their arguments
 * first and answer a failure before any path work starts.
 */
#include "bridge/commands/path_commands.h"

#include <filesystem>
#include <system_error>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/page_scripts.h"
#include "platform/directories.h"

namespace mervo::bridge {

template <>
struct ArgumentType<platform::BaseDirectory> {
  // The type is checked before the range, so 2.5 or a text fails as a wrong type and 0 as out of
  // range. The cast to the enum is reached by a checked number alone.
  static Result<platform::BaseDirectory> from_json(const Json& value) {
    constexpr std::string_view kExpected = "a base directory number from 1 to 23";
    if (!value.is_number_integer()) return invalid_type(value, kExpected);
    auto number =
        integer_in_range(value, platform::kFirstBaseDirectory, platform::kLastBaseDirectory, kExpected);
    if (!number) return number.error();
    return static_cast<platform::BaseDirectory>(*number);
  }
};

namespace paths {
namespace {

enum class Part { root, current, parent, normal };

// text views the path given to components(), so that path must outlive the list and stay unchanged
// while it is in use.
struct Component {
  Part part;
  std::string_view text;
};

// The components of a '/'-separated path: the root, then its names, with
// empty names (repeated or trailing slashes) and "." skipped except for a
// "." that begins a relative path.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> found;
  std::size_t at = 0;
  if (!path.empty() && path.front() == '/') {
    found.push_back({Part::root, "/"});
    at = 1;
  }
  bool first = true;
  // The bound is inclusive so that at may equal the size, as after "a/"; substr then gives an
  // empty name, which is skipped, and at = end + 1 ends the loop.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    if (name == "..") {
      found.push_back({Part::parent, name});
    } else if (name == ".") {
      // "./a" keeps its "." but "a/./b" and "/./a" drop it: the dot must be the first name with no
      // root before it.
      if (first && found.empty()) found.push_back({Part::current, name});
    } else if (!name.empty()) {
      found.push_back({Part::normal, name});
    }
    first = false;
    at = end + 1;
  }
  return found;
}

bool ends_with_separator(std::string_view text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// Turns "/a/b" into "/a", "/a" into "/" and "a" into an empty text. The root is never removed, so
// ".." cannot climb above it.
void remove_last_component(std::string& result) {
  if (result.empty() || result == "/") return;
  const auto slash = result.rfind('/');
  if (slash == std::string::npos) {
    result.clear();
  } else {
    result.erase(slash == 0 ? 1 : slash);
  }
}

// A ".." with nothing left to remove disappears, so "../a" gives "a" and "/../a" gives "/a". The
// result may be empty, as for "a/..", and each caller decides what that means.
std::string normalising(std::string_view path) {
  std::string result;
  for (const Component& component : components(path)) {
    switch (component.part) {
      case Part::root:
        result = "/";
        break;
      case Part::current:
        break;
      case Part::parent:
        remove_last_component(result);
        break;
      case Part::normal:
        if (!result.empty() && !ends_with_separator(result)) result += '/';
        result += component.text;
        break;
    }
  }
  return result;
}

// The last component when it is a name (not the root, "." or "..").
std::optional<std::string_view> file_name(std::string_view path) {
  // "a/b/" and "a/." still have a file name, "b" and "a", because components() drops the trailing
  // slash and the dot; "a/.." has none.
  const auto found = components(path);
  if (found.empty() || found.back().part != Part::normal) return std::nullopt;
  return found.back().text;
}

}  // namespace

std::string normalize(std::string_view path) {
  std::string result = normalising(path);
  // Only a lone "." or ".." is handed back as given; "../.." still gives an empty text.
  if (result.empty() && (path == ".." || path == ".")) return std::string(path);
  // A trailing separator is kept once, and never turns a path that
  // normalised away ("a/../") into the root.
  if (!result.empty() && !ends_with_separator(result) && ends_with_separator(path)) result += '/';
  return result;
}

// Parts are glued together before normalising, so a later absolute part does not start again as it
// does in resolve: "a" and "/b" become "a//b/" and then "a/b". An empty list, or "a" with "..",
// gives ".".
std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) {
    joined += path;
    if (!ends_with_separator(path)) joined += '/';
  }
  std::string result = normalising(joined);
  return result.empty() ? "." : result;
}

// Nothing is normalised here, and an empty path still adds the slash: "a" and "" give "a/".
std::string push(std::string directory, std::string_view path) {
  if (is_absolute(path)) return std::string(path);
  if (!directory.empty() && directory.back() != '/') directory += '/';
  directory += path;
  return directory;
}

// Component names hold no '/', so push() never sees an absolute path here and cannot replace the
// directory. Below "/r", "/../a" becomes "/r/_root_/_up_/a".
std::string push_below_resources(std::string directory, std::string_view path) {
  for (const Component& component : components(path)) {
    switch (component.part) {
      case Part::root:
        directory = push(std::move(directory), "_root_");
        break;
      case Part::parent:
        directory = push(std::move(directory), "_up_");
        break;
      case Part::current:
        break;
      case Part::normal:
        directory = push(std::move(directory), component.text);
        break;
    }
  }
  return directory;
}

// Each path is pushed in turn, so the last absolute one wins: from "/w", the paths "a", "/b" and
// "../c" combine to "/b/../c" and resolve to "/c". The names view combined, which must not change
// until the result is built.
std::string resolve(const std::vector<std::string>& paths, std::string_view current_directory) {
  std::string combined(current_directory);
  for (const std::string& path : paths) combined = push(std::move(combined), path);
  bool root = false;
  std::vector<std::string_view> names;
  for (const Component& component : components(combined)) {
    switch (component.part) {
      case Part::root:
        root = true;
        break;
      case Part::current:
        break;
      case Part::parent:
        if (!names.empty()) names.pop_back();
        break;
      case Part::normal:
        names.push_back(component.text);
        break;
    }
  }
  std::string result = root ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) result += '/';
    result += names[i];
  }
  return result;
}

// Drops the last component without normalising, so "a/../b" gives "a/..". A single name such as
// "a" succeeds with an empty text, while "/" and an empty path fail.
Result<std::string> dirname(std::string_view path) {
  auto found = components(path);
  if (found.empty() || found.back().part == Part::root) return Error{std::string(kNoParent)};
  found.pop_back();
  std::string result;
  for (const Component& component : found) {
    if (component.part == Part::root) {
      result = "/";
      continue;
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += component.text;
  }
  return result;
}

Result<std::string> extname(std::string_view path) {
  auto name = file_name(path);
  if (!name) return Error{std::string(kNoExtension)};
  const auto dot = name->rfind('.');
  // A leading dot marks a name, not an extension, so ".profile" fails. "a.tar.gz" gives "gz", and
  // "a." succeeds with an empty text.
  if (dot == std::string_view::npos || dot == 0) return Error{std::string(kNoExtension)};
  return std::string(name->substr(dot + 1));
}

Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext) {
  auto name = file_name(path);
  if (!name) return Error{std::string(kNoBasename)};
  // The suffix is compared as plain text, dot included: "a.txt" loses ".txt" to become "a", but
  // with "txt" it becomes "a.".
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return std::string(*name);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace paths

namespace {

// A command of one text argument `path`, answering a text or failing.
template <typename Body>
CommandBody on_path(Body body) {
  return [body](Invocation& invocation) {
    auto path = invocation.arguments().required<std::string>("path");
    if (!path) return PageCallReply::failure(path.error().message);
    return to_reply(body(*path));
  };
}

CommandBody on_paths(std::function<Result<Json>(const std::vector<std::string>&)> body) {
  return [body = std::move(body)](Invocation& invocation) {
    auto paths = invocation.arguments().required<std::vector<std::string>>("paths");
    if (!paths) return PageCallReply::failure(paths.error().message);
    return to_reply(body(*paths));
  };
}

// Wraps a text as Json so that functions returning Result<std::string> fit the handlers, passing
// an error through unchanged.
Result<Json> text_result(Result<std::string> text) {
  if (!text) return text.error();
  return Json(std::move(*text));
}

}  // namespace

Plugin make_path_plugin(const std::string& app_identifier) {
  Plugin plugin("path", path_plugin_script());
  // The identifier is captured by copy because the handler outlives this call and its reference
  // parameter.
  plugin.add("resolve_directory", Execution::sync, [app_identifier](Invocation& invocation) {
    auto arguments = invocation.arguments();
    auto base = arguments.required<platform::BaseDirectory>("directory");
    if (!base) return PageCallReply::failure(base.error().message);
    auto path = arguments.optional<std::string>("path");
    if (!path) return PageCallReply::failure(path.error().message);
    std::optional<std::string> directory;
    if (platform::Backend* backend = invocation.backend())
      directory = backend->base_directory(*base, app_identifier);
    // A missing backend and a directory the backend does not know get the same answer.
    if (!directory) return PageCallReply::failure(paths::kUnknownPath);
    if (!*path) return PageCallReply::success(*directory);
    // Resource paths stay below their directory; for the other base directories push() lets an
    // absolute path replace it.
    if (*base == platform::BaseDirectory::resource) {
      return PageCallReply::success(paths::push_below_resources(std::move(*directory), **path));
    }
    return PageCallReply::success(paths::push(std::move(*directory), **path));
  });
  plugin.add("resolve", Execution::sync, on_paths([](const std::vector<std::string>& paths) -> Result<Json> {
               // The error_code overload reports a failure instead of throwing. The directory is
               // read on each call, even when an absolute path will replace it.
               std::error_code error;
               const std::filesystem::path current = std::filesystem::current_path(error);
               if (error) return Error{"failed to read current dir: " + error.message()};
               return Json(paths::resolve(paths, current.string()));
             }));
  plugin.add("join", Execution::sync, on_paths([](const std::vector<std::string>& paths) -> Result<Json> {
               return Json(paths::join(paths));
             }));
  plugin.add("normalize", Execution::sync,
             on_path([](const std::string& path) -> Result<Json> { return Json(paths::normalize(path)); }));
  plugin.add("dirname", Execution::sync,
             on_path([](const std::string& path) { return text_result(paths::dirname(path)); }));
  plugin.add("extname", Execution::sync,
             on_path([](const std::string& path) { return text_result(paths::extname(path)); }));
  plugin.add("is_absolute", Execution::sync,
             on_path([](const std::string& path) -> Result<Json> { return Json(paths::is_absolute(path)); }));
  // Written out because on_path reads a single argument and this command also takes an optional
  // "ext".
  plugin.add("basename", Execution::sync, [](Invocation& invocation) {
    auto arguments = invocation.arguments();
    auto path = arguments.required<std::string>("path");
    if (!path) return PageCallReply::failure(path.error().message);
    auto ext = arguments.optional<std::string>("ext");
    if (!ext) return PageCallReply::failure(ext.error().message);
    return to_reply(text_result(paths::basename(*path, *ext)));
  });
  return plugin;
}

}  // namespace mervo::bridge
