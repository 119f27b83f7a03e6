#include "lib/start_drag.h"

#include "start_drag_script.h"

namespace mervo::desktop {

std::string_view drag_script() { return scripts::start_drag; }

std::optional<bridge::PageCallReply> handle_page_command(std::string_view command,
                                                         bridge::Invocation& invocation) {
  if (command != "start_drag") return std::nullopt;
  // Every window of this shell holds exactly one web view filling it, so
  // the calling web view is a web view window as long as its window exists.
  std::optional<platform::WindowHandle> window = invocation.window();
  if (!window) return bridge::PageCallReply::failure("current webview is not a WebviewWindow");
  // A drag that could not begin (no button held, a hidden window) is the
  // caller's to know; the drag script drops the rejection.
  if (Status started = (*window)->start_dragging(); !started) {
    return bridge::PageCallReply::failure(started.error().message);
  }
  return bridge::PageCallReply::success(nullptr);
}

}  // namespace mervo::desktop
