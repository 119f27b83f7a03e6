#pragma once
// Page events: the listener records that pages register, the target rule
// that picks the listeners of an event, and delivery into each web view
// through the page's dispatch function.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_call.h"
#include "common/result.h"

namespace mervo::bridge {

// Which listeners an event reaches, or which events a listener hears.
struct ListenerTarget {
  enum class Kind { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // for the four labelled kinds only

  static ListenerTarget any() { return {}; }
  static ListenerTarget any_label(std::string label) { return {Kind::any_label, std::move(label)}; }
  static ListenerTarget window(std::string label) { return {Kind::window, std::move(label)}; }

  bool operator==(const ListenerTarget&) const = default;
};

// Reads {"kind": ..., "label": ...}; a failure carries the reason alone.
Result<ListenerTarget> read_listener_target(const Json& value);
// {"kind":"Window","label":"main"}; the unlabelled kinds have `kind` only.
std::string listener_target_json_text(const ListenerTarget& target);

// Letters and digits (Unicode), "-", "/", ":" and "_"; the empty name too.
bool is_valid_event_name(std::string_view name);

// Whether a listener registered with `listener` hears an event sent to
// `emitted` (a listener of kind Any hears every event of its name).
bool listener_receives(const ListenerTarget& listener, const ListenerTarget& emitted);

// The global names that the event scripts share.
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kDispatchFunctionName = "__internal_unstable_listeners_function_id__";

// The script that defines a listener's entry in the page's listeners object.
std::string listener_registration_script(std::string_view event, std::uint32_t listener_id,
                                         const ListenerTarget& target, std::uint32_t handler_id);
// The script that hands an event to the page's dispatch function for ids.
std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids);

// Hands a script to the web view with this label; fails when it cannot be
// queued there.
using WebviewScriptSink = std::function<Status(const std::string& webview_label, std::string script)>;

class EventRegistry {
 public:
  explicit EventRegistry(WebviewScriptSink sink) : sink_(std::move(sink)) {}

  // The next listener id of the process-wide counter, from 0.
  std::uint32_t next_listener_id() { return next_id_.fetch_add(1); }

  // Registers the listener in the page, then records it. A failure to queue
  // the registration script leaves no record.
  Status listen(const std::string& webview_label, const std::string& event, const ListenerTarget& target,
                std::uint32_t listener_id, std::uint32_t handler_id);
  // Removes the records of this event and id, whichever web view holds them.
  void unlisten(const std::string& event, std::uint32_t listener_id);
  // The web view shows a new document: the listeners that the one before
  // registered go with it, so that its events reach no other page.
  void forget_webview(const std::string& webview_label);

  // Delivers to every listener of the event, whatever its target.
  Status emit(const std::string& event, std::string_view payload_json);
  // Delivers to the listeners that the target rule picks.
  Status emit_to(const ListenerTarget& target, const std::string& event, std::string_view payload_json);
  // The window's own events (other than the file-drag ones): listeners of
  // kind Window or WebviewWindow with the window's label, and of kind Any.
  Status emit_window_event(const std::string& window_label, const std::string& event,
                           std::string_view payload_json);

  // Whether a listener of kind Window or WebviewWindow with this label
  // listens for the event (the close-request rule).
  bool window_listens(const std::string& window_label, const std::string& event) const;

 private:
  struct Record {
    ListenerTarget target;
    std::uint32_t id = 0;
  };
  using Filter = std::function<bool(const ListenerTarget&)>;
  Status deliver(const std::string& event, std::string_view payload_json, const Filter& filter);

  WebviewScriptSink sink_;
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  // web view label -> event name -> records
  std::map<std::string, std::map<std::string, std::vector<Record>>> records_;
};

}  // namespace mervo::bridge
