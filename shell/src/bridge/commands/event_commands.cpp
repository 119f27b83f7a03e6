/*
 * Serves the page's event commands and turns native window changes into page events. A command
 * body reads and checks its arguments in turn, answers with the first failure, and only then calls
 * the shared EventRegistry. deliver_window_event runs the other way: it takes a change reported by
 * the platform, builds a prefixed event name and a JSON payload, and emits it through the same
 * registry. Payloads travel as JSON text throughout, so even a plain string must carry its own
 * quotes.
 */
#include "bridge/commands/event_commands.h"

#include <optional>
#include <variant>

namespace mervo::bridge {
namespace {

constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// A missing or mistyped argument keeps the reader's own error, while a readable name with a
// forbidden character gets the rule's text. A name such as "file open" fails here because of its
// space, before the registry is touched.
Result<std::string> read_event_name(const Arguments& arguments) {
  auto name = arguments.required<std::string>("event");
  if (!name) return name.error();
  if (!is_valid_event_name(*name)) {
    return Error{"invalid args `event` for command `" + std::string(arguments.command()) +
                 "`: " + std::string(kEventNameRule)};
  }
  return name;
}

Result<ListenerTarget> read_target(const Arguments& arguments) {
  // The target is first taken as plain JSON and interpreted in a second step, so that a failure of
  // read_listener_target can be wrapped with the argument and command names.
  auto value = arguments.required<Json>("target");
  if (!value) return value.error();
  auto target = read_listener_target(*value);
  if (!target) {
    return Error{"invalid args `target` for command `" + std::string(arguments.command()) +
                 "`: " + target.error().message};
  }
  return target;
}

// The optional payload as JSON text; absent gives null.
Result<std::string> read_payload(const Arguments& arguments) {
  auto payload = arguments.optional<Json>("payload");
  if (!payload) return payload.error();
  // The first star opens the Result and the second the optional inside it. The result is text
  // ready for the registry, so a payload of {"a":1} is passed on in that form and a missing one as
  // the four letters null.
  return *payload ? to_json_text(**payload) : std::string("null");
}

PageCallReply null_or_failure(const Status& status) {
  if (!status) return PageCallReply::failure(status.error().message);
  return PageCallReply::success(nullptr);
}

}  // namespace

// Each body captures the shared pointer by value, which keeps the registry alive for as long as
// the plugin holds the commands.
void add_event_commands(Plugin& plugin, const std::shared_ptr<EventRegistry>& registry) {
  plugin.add("listen", Execution::sync, [registry](Invocation& invocation) {
    const Arguments arguments = invocation.arguments();
    auto event = read_event_name(arguments);
    if (!event) return PageCallReply::failure(event.error().message);
    auto target = read_target(arguments);
    if (!target) return PageCallReply::failure(target.error().message);
    auto handler = arguments.required<std::uint32_t>("handler");
    if (!handler) return PageCallReply::failure(handler.error().message);
    // The listener id is drawn only after event, target and handler have been accepted, so a call
    // with bad arguments uses none up. The same id goes to the registry and back to the page,
    // which later sends it as eventId to unlisten.
    const std::uint32_t id = registry->next_listener_id();
    if (Status listened = registry->listen(invocation.call().webview_label, *event, *target, id, *handler);
        !listened) {
      return PageCallReply::failure(listened.error().message);
    }
    return PageCallReply::success(id);
  });
  plugin.add("unlisten", Execution::sync, [registry](Invocation& invocation) {
    const Arguments arguments = invocation.arguments();
    auto event = read_event_name(arguments);
    if (!event) return PageCallReply::failure(event.error().message);
    auto id = arguments.required<std::uint32_t>("eventId");
    if (!id) return PageCallReply::failure(id.error().message);
    // No outcome is taken from the registry here: once both arguments are readable, the page gets
    // null.
    registry->unlisten(*event, *id);
    return PageCallReply::success(nullptr);
  });
  plugin.add("emit", Execution::sync, [registry](Invocation& invocation) {
    const Arguments arguments = invocation.arguments();
    auto event = read_event_name(arguments);
    if (!event) return PageCallReply::failure(event.error().message);
    auto payload = read_payload(arguments);
    if (!payload) return PageCallReply::failure(payload.error().message);
    return null_or_failure(registry->emit(*event, *payload));
  });
  plugin.add("emit_to", Execution::sync, [registry](Invocation& invocation) {
    const Arguments arguments = invocation.arguments();
    // The target is read before the event name, unlike in listen, so a call with both wrong
    // reports the target.
    auto target = read_target(arguments);
    if (!target) return PageCallReply::failure(target.error().message);
    auto event = read_event_name(arguments);
    if (!event) return PageCallReply::failure(event.error().message);
    auto payload = read_payload(arguments);
    if (!payload) return PageCallReply::failure(payload.error().message);
    // The name goes into the delivery script between quotes: checked again
    // right before it is used.
    if (!is_valid_event_name(*event)) {
      return PageCallReply::failure("only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                                    *event);
    }
    return null_or_failure(registry->emit_to(*target, *event, *payload));
  });
}

bool deliver_window_event(EventRegistry& registry, const std::string& window_label,
                          const platform::WindowEvent& event) {
  using platform::WindowEvent;
  using Ordered = nlohmann::ordered_json;
  auto name = [](std::string_view suffix) { return std::string(kWindowEventPrefix) + std::string(suffix); };
  auto text = [](const Ordered& value) {
    // The replace handler puts a substitute character where a string is not valid UTF-8. With the
    // library's default, dump would throw on such text, which a file path can contain.
    return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
  };
  auto position = [](const platform::PhysicalPosition& at) { return Ordered{{"x", at.x}, {"y", at.y}}; };
  auto size = [](const platform::PhysicalSize& size) {
    return Ordered{{"width", size.width}, {"height", size.height}};
  };
  auto paths = [](const std::vector<std::string>& list) {
    // Starting from an explicit array makes an empty list come out as [], where a default-made
    // value would come out as null.
    Ordered array = Ordered::array();
    for (const std::string& path : list) array.push_back(path);
    return array;
  };
  // Fire and forget: a web view that cannot take the script misses the event.
  auto to_window = [&](std::string_view suffix, const std::string& payload) {
    (void)registry.emit_window_event(window_label, name(suffix), payload);
  };
  auto to_label = [&](std::string_view suffix, const std::string& payload) {
    (void)registry.emit_to(ListenerTarget::any_label(window_label), name(suffix), payload);
  };

  switch (event.kind) {
    case WindowEvent::Kind::resized:
      to_window("resize", text(size(event.size)));
      break;
    case WindowEvent::Kind::moved:
      to_window("move", text(position(event.position)));
      break;
    case WindowEvent::Kind::close_requested: {
      // Listeners are looked up before the event is sent, so the answer reflects who was listening
      // when the close was requested, whatever the page does on hearing of it.
      const bool keep_open = registry.window_listens(window_label, name("close-requested"));
      to_window("close-requested", "null");
      return keep_open;
    }
    case WindowEvent::Kind::destroyed:
      to_window("destroyed", "null");
      break;
    case WindowEvent::Kind::focused:
      to_window("focus", "null");
      break;
    case WindowEvent::Kind::blurred:
      to_window("blur", "null");
      break;
    case WindowEvent::Kind::scale_changed:
      to_window("scale-change",
                text(Ordered{{"scaleFactor", event.scale_factor}, {"size", size(event.size)}}));
      break;
    case WindowEvent::Kind::theme_changed:
      // The inner quotes are part of the payload, which must be valid JSON. Every theme other than
      // dark is reported as light.
      to_window("theme-changed", event.theme == platform::Theme::dark ? "\"dark\"" : "\"light\"");
      break;
    case WindowEvent::Kind::file_drag_entered:
      to_label("drag-enter",
               text(Ordered{{"paths", paths(event.paths)}, {"position", position(event.position)}}));
      break;
    case WindowEvent::Kind::file_drag_moved:
      // Moving reports the position alone; the paths were already sent with drag-enter and come
      // again with drag-drop.
      to_label("drag-over", text(Ordered{{"position", position(event.position)}}));
      break;
    case WindowEvent::Kind::file_dropped:
      to_label("drag-drop",
               text(Ordered{{"paths", paths(event.paths)}, {"position", position(event.position)}}));
      break;
    case WindowEvent::Kind::file_drag_left:
      to_label("drag-leave", "null");
      break;
  }
  // Only a close request can answer true; the other kinds end here after sending their event.
  return false;
}

}  // namespace mervo::bridge
