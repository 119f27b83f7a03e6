#pragma once
// The main window's size, position, maximised state and page zoom, kept
// between runs in $XDG_STATE_HOME/io.mervo.desktop/window.json: reading and
// checking the file, writing it safely, and choosing where a new window goes.
// Rectangles are in the toolkit's logical pixels.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mervo::config {

struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct SavedWindowState {
  // The window's rectangle when last neither maximised nor full screen.
  WindowRect rect;
  bool maximized = false;
  double zoom = 1.0;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The state file: under $XDG_STATE_HOME when it holds an absolute path (the
// XDG rules ignore relative ones), otherwise under $HOME/.local/state;
// nullopt when neither gives a folder.
std::optional<std::string> window_state_path(const EnvironmentLookup& environment);

// The file's text: an object with the integers x, y, width and height, the
// boolean maximized and the number zoom. Anything else, or values no window
// could have, is an error naming what is wrong.
Result<SavedWindowState> parse_window_state(std::string_view text);
std::string serialize_window_state(const SavedWindowState& state);

// The saved state, nullopt when there is no file, or an error when the file
// cannot be read or does not hold a state.
Result<std::optional<SavedWindowState>> read_window_state_file(const std::string& path);

// Replaces the file as a whole: a temporary file in the same folder, synced,
// then renamed over it. The folder is created (0700) when missing.
Status write_window_state_file(const std::string& path, const SavedWindowState& state);

// Where a new window goes. A saved rectangle is used only when it meets one
// of the monitors' work areas; otherwise (and with nothing saved) the window
// keeps its configured size and placement, and opens unmaximised. The zoom
// is restored either way.
struct WindowPlacement {
  std::optional<WindowRect> rect;
  bool maximized = false;
  double zoom = 1.0;
};
WindowPlacement choose_window_placement(const std::optional<SavedWindowState>& saved,
                                        const std::vector<WindowRect>& work_areas);

}  // namespace mervo::config
