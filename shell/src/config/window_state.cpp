/*
 * Keeps a window's saved state in a small JSON file and decides how much of it to reuse. The path
 * comes from the environment; reading goes from file to text to a checked state, and writing goes
 * from state to text to a temporary file that takes the old one's place. Placement is decided
 * separately, from the saved state and the monitors' work areas, without touching the file.
 */
#include "config/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/zoom_steps.h"

namespace mervo::config {
namespace {

constexpr std::string_view kStateFolder = "io.mervo.desktop";
constexpr std::string_view kStateFileName = "window.json";

// X11 coordinates and sizes are 16-bit; nothing larger is a real window.
constexpr std::int64_t kLargestCoordinate = 32767;
constexpr std::int64_t kLargestSize = 32767;
// A state file is a few dozen bytes; a large one is not ours.
constexpr std::size_t kLargestFile = std::size_t{64} * 1024;

std::string system_message(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

Result<std::int32_t> integer_field(const nlohmann::json& object, const char* name, std::int64_t lowest,
                                   std::int64_t highest) {
  auto found = object.find(name);
  if (found == object.end()) return make_error(std::string("no `") + name + "`");
  // A number written with a decimal point, such as 10.0, is not an integer to the JSON library and
  // is refused like text.
  if (!found->is_number_integer()) return make_error(std::string("`") + name + "` is not an integer");
  const auto value = found->get<std::int64_t>();
  if (value < lowest || value > highest) return make_error(std::string("`") + name + "` is out of range");
  // The bounds that callers pass lie well within 32 bits, so the narrowing keeps the value.
  return static_cast<std::int32_t>(value);
}

// Two rectangles meet when their overlap has a positive width and height, so a shared edge does
// not count: one spanning x 0 to 100 beside one starting at 100 gives left 100 and right 100, and
// the test fails.
bool meets(const WindowRect& a, const WindowRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  // Widened to 64 bits before adding, since a position plus a size could overflow 32 bits.
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return left < right && top < bottom;
}

// Creates the missing folders of path, each 0700 as the XDG rules ask.
Status make_folders(const std::string& path) {
  // mkdir creates one level at a time, so parents come first. The search starts at 1 to skip the
  // leading slash: /a/b creates /a in the loop and /a/b after it.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // A folder that exists already counts as made and keeps the permissions it has.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return make_error(system_message("cannot create", folder));
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return make_error(system_message("cannot create", path));
  return {};
}

Status write_all(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    // write may take only part of the text, so the loop drops what was taken and goes on with the
    // rest. A call interrupted by a signal has written nothing and is repeated.
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(system_message("cannot write", path));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::optional<std::string> window_state_path(const EnvironmentLookup& environment) {
  std::string base;
  if (auto state_home = environment("XDG_STATE_HOME"); state_home && state_home->starts_with('/')) {
    base = *state_home;
  } else if (auto home = environment("HOME"); home && home->starts_with('/')) {
    base = *home + "/.local/state";
  } else {
    return std::nullopt;
  }
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  // Trailing slashes have been stripped by now, so /data/state/ gives
  // /data/state/io.mervo.desktop/window.json without a doubled slash.
  return base + "/" + std::string(kStateFolder) + "/" + std::string(kStateFileName);
}

Result<SavedWindowState> parse_window_state(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value instead of a throw, so that must
  // be tested before the value is used.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return make_error("not JSON");
  if (!json.is_object()) return make_error("not an object");
  SavedWindowState state;
  // Positions may be negative, as a monitor can lie to the left of or above the origin, while
  // sizes start at 1.
  auto x = integer_field(json, "x", -kLargestCoordinate, kLargestCoordinate);
  if (!x) return x.error();
  auto y = integer_field(json, "y", -kLargestCoordinate, kLargestCoordinate);
  if (!y) return y.error();
  auto width = integer_field(json, "width", 1, kLargestSize);
  if (!width) return width.error();
  auto height = integer_field(json, "height", 1, kLargestSize);
  if (!height) return height.error();
  state.rect = {*x, *y, *width, *height};

  // No field falls back to a default: one missing key rejects the whole text.
  auto maximized = json.find("maximized");
  if (maximized == json.end() || !maximized->is_boolean()) return make_error("`maximized` is not a boolean");
  state.maximized = maximized->get<bool>();

  auto zoom = json.find("zoom");
  if (zoom == json.end() || !zoom->is_number()) return make_error("`zoom` is not a number");
  state.zoom = zoom->get<double>();
  // NaN would pass both range comparisons, since each is false for it, so finiteness is tested
  // separately. The limits 0.3 and 3.0 themselves are accepted.
  if (!std::isfinite(state.zoom) || state.zoom < zoom::kLowestLevel || state.zoom > zoom::kHighestLevel) {
    return make_error("`zoom` is out of range");
  }
  return state;
}

std::string serialize_window_state(const SavedWindowState& state) {
  nlohmann::json json = {{"x", state.rect.x},
                         {"y", state.rect.y},
                         {"width", state.rect.width},
                         {"height", state.rect.height},
                         {"maximized", state.maximized},
                         {"zoom", state.zoom}};
  // The library's default object type sorts its keys, so equal states give identical text.
  return json.dump(2) + "\n";
}

Result<std::optional<SavedWindowState>> read_window_state_file(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and that is
  // reported as an error.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is a success that holds nothing, which lets the caller tell a first run from
    // a failure.
    if (errno == ENOENT) return std::optional<SavedWindowState>{};
    return make_error(system_message("cannot open", path));
  }
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return make_error(system_message("cannot read", path));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after each chunk, so memory stays within 64 KiB plus one buffer however large the
    // file is. Exactly 65536 bytes is still accepted.
    if (text.size() > kLargestFile) {
      close(fd);
      return make_error(path + ": too large");
    }
  }
  close(fd);
  auto state = parse_window_state(text);
  if (!state) return make_error(path + ": " + state.error().message);
  return std::optional<SavedWindowState>{*state};
}

Status write_window_state_file(const std::string& path, const SavedWindowState& state) {
  const auto slash = path.rfind('/');
  // Refuses a bare file name and a file directly under the root, as neither leaves a folder name
  // to create.
  if (slash == std::string::npos || slash == 0) return make_error("not a file in a folder: " + path);
  const std::string folder = path.substr(0, slash);
  if (auto made = make_folders(folder); !made) return made;

  std::string temporary = path + ".XXXXXX";
  // mkostemp replaces the Xs in place, so temporary holds the real file name from here on, which
  // the rename and the unlink need.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return make_error(system_message("cannot create a file beside", path));
  Status written = write_all(fd, serialize_window_state(state), temporary);
  // The contents must reach the disk before the rename, or a power cut could leave the final name
  // on an incomplete file.
  if (written && fsync(fd) != 0) written = make_error(system_message("cannot sync", temporary));
  // close stands first in the condition so that it runs even after a failed write; its own error
  // is kept only when nothing failed earlier.
  if (close(fd) != 0 && written) written = make_error(system_message("cannot close", temporary));
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = make_error(system_message("cannot replace", path));
  }
  if (!written) {
    // The previous state file is still in place at this point, and only the temporary one is
    // removed.
    unlink(temporary.c_str());
    return written;
  }
  // The rename itself lasts once the folder is synced too.
  if (const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder_fd >= 0) {
    // The new file is already in place, so a failure to open or sync the folder does not become an
    // error.
    fsync(folder_fd);
    close(folder_fd);
  }
  return {};
}

WindowPlacement choose_window_placement(const std::optional<SavedWindowState>& saved,
                                        const std::vector<WindowRect>& work_areas) {
  WindowPlacement placement;
  if (!saved) return placement;
  placement.zoom = saved->zoom;
  for (const WindowRect& area : work_areas) {
    // A rectangle saved at x 1920 on a second monitor misses a sole work area spanning 0 to 1920,
    // so rect stays unset and maximized stays false. One pixel of overlap in each direction is
    // enough to keep both.
    if (meets(saved->rect, area)) {
      placement.rect = saved->rect;
      placement.maximized = saved->maximized;
      break;
    }
  }
  return placement;
}

}  // namespace mervo::config
