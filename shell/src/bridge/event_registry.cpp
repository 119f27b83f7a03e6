/*
 * Remembers which listeners each web view has registered for which event, and turns registrations
 * and emitted events into scripts that go out through sink_. The records are grouped by web view
 * label and then by event name. The three emit functions differ just in the filter they pass to
 * deliver, which sends at most one script per web view with the ids of the accepted listeners. One
 * mutex guards the records and is held while sink_ is called, so registrations and deliveries are
 * handed over one at a time.
 */
#include "bridge/event_registry.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

#include "bridge/arguments.h"
#include "bridge/page_scripts.h"
#include "bridge_scripts.h"

namespace mervo::bridge {
namespace {

using Kind = ListenerTarget::Kind;

// Ties a kind to its name in JSON; labelled tells whether a target of that kind carries a label.
struct KindName {
  Kind kind;
  std::string_view name;
  bool labelled;
};

// The order shows in two places: the first entry is kind_name's fallback, and the error for an
// unknown kind lists the names in this sequence.
constexpr std::array<KindName, 6> kKinds{{
    {Kind::any, "Any", false},
    {Kind::any_label, "AnyLabel", true},
    {Kind::app, "App", false},
    {Kind::window, "Window", true},
    {Kind::webview, "Webview", true},
    {Kind::webview_window, "WebviewWindow", true},
}};

const KindName& kind_name(Kind kind) {
  for (const KindName& entry : kKinds) {
    if (entry.kind == kind) return entry;
  }
  return kKinds[0];
}

// Accepts four punctuation marks, alphabetic characters of any script and Unicode's three number
// categories. Spaces, dots, quotes and backslashes fail.
bool is_name_character(UChar32 c) {
  if (c == '-' || c == '/' || c == ':' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

// Names match by exact case. {"kind":"Window","label":"main"} gives a window target labelled
// "main"; for a kind without a label, such as "App", a label member is ignored and the target's
// label stays empty.
Result<ListenerTarget> read_listener_target(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a listener target");
  const auto kind = value.find("kind");
  if (kind == value.end()) return Error{"missing field `kind`"};
  if (!kind->is_string()) return invalid_type(*kind, "a listener target kind");
  const std::string kind_text = kind->get<std::string>();
  for (const KindName& entry : kKinds) {
    if (entry.name != kind_text) continue;
    ListenerTarget target{entry.kind, {}};
    if (!entry.labelled) return target;
    const auto label = value.find("label");
    if (label == value.end()) return Error{"missing field `label`"};
    if (!label->is_string()) return invalid_type(*label, "a string");
    target.label = label->get<std::string>();
    return target;
  }
  // Built from the table, so a new kind appears in the message by itself: `Any`, `AnyLabel` and so
  // on.
  std::string expected;
  for (const KindName& entry : kKinds) {
    expected += (expected.empty() ? "`" : ", `") + std::string(entry.name) + "`";
  }
  return Error{"unknown variant `" + kind_text + "`, expected one of " + expected};
}

std::string listener_target_json_text(const ListenerTarget& target) {
  const KindName& entry = kind_name(target.kind);
  std::string text = "{\"kind\":\"" + std::string(entry.name) + "\"";
  // The label is free text and goes through the JSON writer for its quotes and escapes; the kind
  // names come from the table and need none.
  if (entry.labelled) text += ",\"label\":" + to_json_text(Json(target.label));
  return text + "}";
}

// An empty name passes, as the loop has nothing to reject.
bool is_valid_event_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    // U8_NEXT moves at past one character and sets c negative for malformed UTF-8, which the next
    // line refuses.
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !is_name_character(c)) return false;
  }
  return true;
}

// Decides whether a listener hears an event emitted to a target. An event for the window "main"
// reaches Window and AnyLabel listeners labelled "main", but not a Webview or WebviewWindow
// listener with that label.
bool listener_receives(const ListenerTarget& listener, const ListenerTarget& emitted) {
  if (listener.kind == Kind::any || emitted.kind == Kind::any) return true;
  switch (emitted.kind) {
    case Kind::any_label:
      // An emitted AnyLabel goes by label alone, whatever the listener's kind; App listeners are
      // left out because they have no label to compare.
      return listener.kind != Kind::app && listener.label == emitted.label;
    case Kind::app:
      return listener.kind == Kind::app;
    case Kind::window:
    case Kind::webview:
    case Kind::webview_window:
      return (listener.kind == Kind::any_label || listener.kind == emitted.kind) &&
             listener.label == emitted.label;
    // Already answered by the first test; listed so that the switch names each kind.
    case Kind::any:
      break;
  }
  return true;
}

std::string listener_registration_script(std::string_view event, std::uint32_t listener_id,
                                         const ListenerTarget& target, std::uint32_t handler_id) {
  // For a target of kind Any and handler 7 this gives {"target":{"kind":"Any"},"handlerId":7}.
  const std::string listener = "{\"target\":" + listener_target_json_text(target) +
                               ",\"handlerId\":" + std::to_string(handler_id) + "}";
  return render_script(
      scripts::listener_registration,
      {{"EVENT", std::string(event)}, {"LISTENER_ID", std::to_string(listener_id)}, {"LISTENER", listener}});
}

// The event name is placed between single quotes as it stands, so it must hold no quote or
// backslash, and payload_json must be a complete JSON text. The ids 3 and 8 become [3,8].
std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) id_list += ",";
    id_list += std::to_string(ids[i]);
  }
  id_list += "]";
  // The "fn &&" test makes the script do nothing on a page where the dispatch function is not
  // defined.
  return "(function () { const fn = window['" + std::string(kDispatchFunctionName) +
         "']; fn && fn({event: '" + std::string(event) + "', payload: " + std::string(payload_json) + "}, " +
         id_list + ") })()";
}

Status EventRegistry::listen(const std::string& webview_label, const std::string& event,
                             const ListenerTarget& target, std::uint32_t listener_id,
                             std::uint32_t handler_id) {
  std::lock_guard lock(mutex_);
  // The script is handed over before the record is made, so a failure leaves no record behind.
  // Holding the lock across both steps keeps a delivery to this listener from being queued ahead
  // of its registration.
  if (Status queued =
          sink_(webview_label, listener_registration_script(event, listener_id, target, handler_id));
      !queued) {
    return queued;
  }
  records_[webview_label][event].push_back(Record{target, listener_id});
  return {};
}

// The caller gives no web view label, so the id is looked for under each of them.
void EventRegistry::unlisten(const std::string& event, std::uint32_t listener_id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, events] : records_) {
    const auto found = events.find(event);
    if (found == events.end()) continue;
    std::erase_if(found->second, [listener_id](const Record& record) { return record.id == listener_id; });
    // Drops the event once its last record is gone. This is fine inside the loop, which walks
    // records_ and not events.
    if (found->second.empty()) events.erase(found);
  }
}

void EventRegistry::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  records_.erase(webview_label);
}

Status EventRegistry::deliver(const std::string& event, std::string_view payload_json, const Filter& filter) {
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : records_) {
    const auto found = events.find(event);
    if (found == events.end()) continue;
    std::vector<std::uint32_t> ids;
    for (const Record& record : found->second) {
      if (filter(record.target)) ids.push_back(record.id);
    }
    // A web view without an accepted listener gets no script.
    if (ids.empty()) continue;
    // The first failure ends the delivery: web views already handled keep their scripts, and the
    // remaining ones get none.
    if (Status queued = sink_(label, event_delivery_script(event, payload_json, ids)); !queued) return queued;
  }
  return {};
}

// Accepts each listener of the event, whatever target it registered with.
Status EventRegistry::emit(const std::string& event, std::string_view payload_json) {
  return deliver(event, payload_json, [](const ListenerTarget&) { return true; });
}

Status EventRegistry::emit_to(const ListenerTarget& target, const std::string& event,
                              std::string_view payload_json) {
  // Capturing target by reference is enough, because deliver has finished with the filter when it
  // returns.
  return deliver(event, payload_json,
                 [&target](const ListenerTarget& listener) { return listener_receives(listener, target); });
}

// Differs from emit_to with a Window target: WebviewWindow listeners with the label are included,
// and AnyLabel listeners are not.
Status EventRegistry::emit_window_event(const std::string& window_label, const std::string& event,
                                        std::string_view payload_json) {
  return deliver(event, payload_json, [&window_label](const ListenerTarget& listener) {
    return listener.kind == Kind::any ||
           ((listener.kind == Kind::window || listener.kind == Kind::webview_window) &&
            listener.label == window_label);
  });
}

// Looks through all web views, since a listener in one may target another's window. Listeners of
// kind Any do not count here, although emit_window_event would reach them.
bool EventRegistry::window_listens(const std::string& window_label, const std::string& event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : records_) {
    const auto found = events.find(event);
    if (found == events.end()) continue;
    for (const Record& record : found->second) {
      const Kind kind = record.target.kind;
      if ((kind == Kind::window || kind == Kind::webview_window) && record.target.label == window_label) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace mervo::bridge
