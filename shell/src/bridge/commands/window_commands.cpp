/*
 * Answers page calls that read windows, web views and monitors, or that focus, maximise or drag a
 * window. Both registration functions fill a plugin with command bodies, most of them built by
 * small factories that resolve the target window first and then run one backend query. The query's
 * Result goes through answer(), which turns an error into a failure reply and a value into JSON
 * text. The bodies keep no state between calls. They are registered as async, so the dispatcher
 * runs them on its worker threads rather than on the thread that brought the call.
 */
#include "bridge/commands/window_commands.h"

#include <optional>
#include <string>

namespace mervo::bridge {
namespace {

// Results keep their members in the order pages are told about them
// ("width" before "height", "window_label" before "label").
using OrderedJson = nlohmann::ordered_json;

OrderedJson position_json(const platform::PhysicalPosition& position) {
  return OrderedJson{{"x", position.x}, {"y", position.y}};
}

OrderedJson size_json(const platform::PhysicalSize& size) {
  return OrderedJson{{"width", size.width}, {"height", size.height}};
}

OrderedJson rect_json(const platform::PhysicalRect& rect) {
  return OrderedJson{{"position", position_json(rect.position)}, {"size", size_json(rect.size)}};
}

// The monitor's frame is spread over the top-level "size" and "position", while the work area
// stays nested as a rectangle of its own.
OrderedJson monitor_json(const platform::MonitorInfo& monitor) {
  // Both arms are wrapped so that the conditional yields JSON; a monitor without a name then keeps
  // its "name" member with the value null.
  return OrderedJson{{"name", monitor.name ? OrderedJson(*monitor.name) : OrderedJson(nullptr)},
                     {"size", size_json(monitor.frame.size)},
                     {"position", position_json(monitor.frame.position)},
                     {"workArea", rect_json(monitor.work_area)},
                     {"scaleFactor", monitor.scale_factor}};
}

// Finding no monitor is a success that answers null; a failure is left to the Result around the
// optional.
OrderedJson optional_monitor_json(const std::optional<platform::MonitorInfo>& monitor) {
  return monitor ? monitor_json(*monitor) : OrderedJson(nullptr);
}

PageCallReply ordered_reply(const OrderedJson& value) {
  // The arguments ask for compact text (-1), leave non-ASCII characters unescaped (false) and
  // replace invalid UTF-8 instead of throwing, so a window title or monitor name with broken bytes
  // still gets an answer. Handing over finished text keeps the members in the order they were
  // built.
  return PageCallReply::success_text(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

// The converter runs on success alone, so it can take the plain value and need not consider
// errors.
template <typename T, typename ToJson>
PageCallReply answer(Result<T> result, ToJson to_json) {
  if (!result) return PageCallReply::failure(result.error().message);
  return ordered_reply(to_json(*result));
}

// Target resolution: `label` absent, null or "" names the calling page's
// window; any other text names the window with exactly that label. Every
// window holds one web view that carries the window's label, so web views
// resolve the same way.
Result<platform::WindowHandle> resolve_target(Invocation& invocation, std::string_view not_found) {
  // Two layers are unpacked here: the Result fails when the argument cannot be read as asked, and
  // the optional inside it is empty when no label was given. Hence *label is the optional and
  // **label the text.
  auto label = invocation.arguments().optional<std::string>("label");
  if (!label) return label.error();
  std::optional<platform::WindowHandle> window;
  if (!*label || (*label)->empty()) {
    window = invocation.window();
  } else if (platform::Backend* backend = invocation.backend()) {
    // Without a backend this branch is skipped and window stays empty, so an explicit label then
    // fails with the same not_found text as an unknown one.
    window = backend->find_window(**label);
  }
  if (!window) return Error{std::string(not_found)};
  return std::move(*window);
}

// The two texts are the one difference in how window and web view commands resolve their target.
constexpr std::string_view kWindowNotFound = "window not found";
constexpr std::string_view kWebviewNotFound = "webview not found";

// A command that reads one value of the resolved window.
template <typename Read>
CommandBody window_reader(Read read) {
  // The reader is captured by value because the command body outlives the registration call that
  // made it.
  return [read](Invocation& invocation) {
    auto window = resolve_target(invocation, kWindowNotFound);
    if (!window) return PageCallReply::failure(window.error().message);
    // The Result holds a handle and the handle leads to the window, hence the two dereferences.
    // The local handle stays in scope until the read has returned.
    return read(**window);
  };
}

// A command that answers one flag of the resolved window's state.
CommandBody flag_reader(bool platform::WindowFlags::*flag) {
  // The member pointer selects the flag after the whole WindowFlags value has been read, so one
  // body serves all the is_ commands: with &WindowFlags::closable it answers true or false for
  // that member.
  return window_reader([flag](platform::Window& window) {
    return answer(window.flags(),
                  [flag](const platform::WindowFlags& flags) { return OrderedJson(flags.*flag); });
  });
}

// A command that reads the desktop once the window is resolved, so that an
// unknown label fails alike everywhere.
template <typename Read>
CommandBody desktop_reader(Read read) {
  return [read](Invocation& invocation) {
    // The window is resolved for its label check alone; it is not passed on to the reader.
    auto window = resolve_target(invocation, kWindowNotFound);
    if (!window) return PageCallReply::failure(window.error().message);
    platform::Backend* backend = invocation.backend();
    // A call without a label can resolve to its own window even when there is no backend, so the
    // pointer needs its own check before it is dereferenced.
    if (backend == nullptr) return PageCallReply::failure(platform::Window::kUnsupported);
    return read(*backend, invocation);
  };
}

// For commands that act and have no value to report: success answers null.
PageCallReply null_or_failure(const Status& status) {
  if (!status) return PageCallReply::failure(status.error().message);
  return PageCallReply::success(nullptr);
}

// Reads the current state and requests its opposite: a maximised window gets set_maximized(false),
// any other resizable one set_maximized(true).
PageCallReply toggle_maximize(platform::Window& window) {
  auto flags = window.flags();
  if (!flags) return PageCallReply::failure(flags.error().message);
  // A window of fixed size is left as it is, and the page sees the same null as after a successful
  // toggle.
  if (!flags->resizable) return PageCallReply::success(nullptr);
  return null_or_failure(window.set_maximized(!flags->maximized));
}

const char* theme_text(platform::Theme theme) { return theme == platform::Theme::dark ? "dark" : "light"; }

}  // namespace

// The names given here are the part after the bar in a page's identifier: "plugin:window|title"
// ends at the "title" entry. Changing a name therefore changes what pages must call.
void add_window_commands(Plugin& plugin) {
  using platform::WindowFlags;
  using enum Execution;
  plugin
      .add("available_monitors", async, desktop_reader([](platform::Backend& backend, Invocation&) {
             return answer(backend.available_monitors(), [](const auto& monitors) {
               // Created explicitly as an array, since a default-constructed value is null; with
               // no monitors the page receives [].
               OrderedJson list = OrderedJson::array();
               for (const auto& monitor : monitors) list.push_back(monitor_json(monitor));
               return list;
             });
           }))
      .add("current_monitor", async, window_reader([](platform::Window& window) {
             return answer(window.current_monitor(), optional_monitor_json);
           }))
      .add("cursor_position", async, desktop_reader([](platform::Backend& backend, Invocation&) {
             return answer(backend.cursor_position(), [](const platform::CursorPosition& cursor) {
               return OrderedJson{{"x", cursor.x}, {"y", cursor.y}};
             });
           }))
      .add("get_all_windows", async,
           [](Invocation& invocation) {
             OrderedJson labels = OrderedJson::array();
             // Unlike the desktop_reader commands, this one reads no label and treats a missing
             // backend as an empty list, not as a failure.
             if (platform::Backend* backend = invocation.backend()) {
               for (const std::string& label : backend->window_labels()) labels.push_back(label);
             }
             return ordered_reply(labels);
           })
      .add("inner_position", async, window_reader([](platform::Window& window) {
             return answer(window.inner_position(), position_json);
           }))
      .add("inner_size", async,
           window_reader([](platform::Window& window) { return answer(window.inner_size(), size_json); }))
      .add("internal_toggle_maximize", async, window_reader(toggle_maximize))
      .add("is_always_on_top", async, flag_reader(&WindowFlags::always_on_top))
      .add("is_closable", async, flag_reader(&WindowFlags::closable))
      .add("is_decorated", async, flag_reader(&WindowFlags::decorated))
      .add("is_enabled", async, flag_reader(&WindowFlags::enabled))
      .add("is_focused", async, flag_reader(&WindowFlags::focused))
      .add("is_fullscreen", async, flag_reader(&WindowFlags::fullscreen))
      .add("is_maximizable", async, flag_reader(&WindowFlags::maximizable))
      .add("is_maximized", async, flag_reader(&WindowFlags::maximized))
      .add("is_minimizable", async, flag_reader(&WindowFlags::minimizable))
      .add("is_minimized", async, flag_reader(&WindowFlags::minimized))
      .add("is_resizable", async, flag_reader(&WindowFlags::resizable))
      .add("is_visible", async, flag_reader(&WindowFlags::visible))
      .add("monitor_from_point", async,
           desktop_reader([](platform::Backend& backend, Invocation& invocation) {
             auto arguments = invocation.arguments();
             // The coordinates are read one after the other, so a call that lacks both is told
             // about "x" first.
             auto x = arguments.required<double>("x");
             if (!x) return PageCallReply::failure(x.error().message);
             auto y = arguments.required<double>("y");
             if (!y) return PageCallReply::failure(y.error().message);
             return answer(backend.monitor_from_point(*x, *y), optional_monitor_json);
           }))
      .add("outer_position", async, window_reader([](platform::Window& window) {
             return answer(window.outer_position(), position_json);
           }))
      .add("outer_size", async,
           window_reader([](platform::Window& window) { return answer(window.outer_size(), size_json); }))
      .add("primary_monitor", async, desktop_reader([](platform::Backend& backend, Invocation&) {
             return answer(backend.primary_monitor(), optional_monitor_json);
           }))
      .add("scale_factor", async, window_reader([](platform::Window& window) {
             return answer(window.scale_factor(), [](double scale) { return OrderedJson(scale); });
           }))
      .add("set_focus", async,
           window_reader([](platform::Window& window) { return null_or_failure(window.set_focus()); }))
      // Answers as soon as the request is sent; the move goes on while the
      // primary button stays down.
      .add("start_dragging", async,
           window_reader([](platform::Window& window) { return null_or_failure(window.start_dragging()); }))
      .add("theme", async, window_reader([](platform::Window& window) {
             return answer(window.theme(),
                           [](platform::Theme theme) { return OrderedJson(theme_text(theme)); });
           }))
      .add("title", async, window_reader([](platform::Window& window) {
             return answer(window.title(), [](const std::string& title) { return OrderedJson(title); });
           }));
}

// Web views are reached through their windows, so both the list and the bounds come from the
// window side of the backend.
void add_webview_commands(Plugin& plugin) {
  using enum Execution;
  // Builds the position and size commands from the same webview_bounds query; to_json picks the
  // half of the rectangle to answer. It stands in for window_reader because the failure must name
  // a web view.
  auto bounds_reader = [](auto to_json) {
    return [to_json](Invocation& invocation) {
      auto window = resolve_target(invocation, kWebviewNotFound);
      if (!window) return PageCallReply::failure(window.error().message);
      return answer((*window)->webview_bounds(), to_json);
    };
  };
  plugin
      .add("get_all_webviews", async,
           [](Invocation& invocation) {
             OrderedJson references = OrderedJson::array();
             if (platform::Backend* backend = invocation.backend()) {
               for (const std::string& label : backend->window_labels()) {
                 // The label appears twice because a window and its web view share it: the window
                 // "main" is listed as {"window_label":"main","label":"main"}.
                 references.push_back(OrderedJson{{"window_label", label}, {"label", label}});
               }
             }
             return ordered_reply(references);
           })
      .add("webview_position", async,
           bounds_reader([](const platform::PhysicalRect& bounds) { return position_json(bounds.position); }))
      .add("webview_size", async,
           bounds_reader([](const platform::PhysicalRect& bounds) { return size_json(bounds.size); }));
}

}  // namespace mervo::bridge
