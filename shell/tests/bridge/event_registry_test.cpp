/*
 * Checks how pages register event listeners and which of them an event reaches. A listener is
 * recorded with the web view it lives in, an event name and a target; emitting matches the event's
 * target against the recorded ones and sends each web view concerned one script listing the
 * matching listener ids. The `RecordingRegistry` fixture stores those scripts instead of running
 * them, so tests read the outcome from their text. `deliver_window_event` builds on this for
 * window events, and its return value tells whether a close request is left to the page.
 */
#include "bridge/event_registry.h"

#include <gtest/gtest.h>

#include "bridge/commands/event_commands.h"

namespace mervo::bridge {
namespace {

using Kind = ListenerTarget::Kind;

TEST(EventName, LettersDigitsAndFourMarks) {
  // Letters and digits are meant in the Unicode sense: the accented word and the Arabic digit
  // three pass. The empty name passes too.
  for (const char* name : {"", "a", "Z9", "mervo://resize", "a-b/c:d_e", "\xC3\xA9t\xC3\xA9", "\xD9\xA3"}) {
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  }
  // The delivery script puts the name between single quotes without escaping, so quotes,
  // backslashes and line breaks have to be refused. The last two entries are a cut-off UTF-8
  // sequence and the line separator U+2028.
  for (const char* name : {"a b", "a.b", "a'b", "a\"b", "a\\b", "a\nb", "\xC3", "\xE2\x80\xA8"}) {
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  }
}

TEST(ListenerTargetReader, ReadsEveryKindAndNamesWhatIsWrong) {
  struct Case {
    const char* json;
    const char* result;  // serialised target, or the reason
  };
  // `Any` and `App` have no label, so one that is given is dropped. The other kinds must have a
  // label, though an empty one will do. Kind names are case-sensitive, and the field order of the
  // input does not matter.
  const Case cases[] = {
      {R"({"kind":"Any"})", R"({"kind":"Any"})"},
      {R"({"kind":"App","label":"ignored"})", R"({"kind":"App"})"},
      {R"({"label":"main","kind":"AnyLabel"})", R"({"kind":"AnyLabel","label":"main"})"},
      {R"({"kind":"Window","label":"main"})", R"({"kind":"Window","label":"main"})"},
      {R"({"kind":"Webview","label":""})", R"({"kind":"Webview","label":""})"},
      {R"({"kind":"WebviewWindow","label":"m"})", R"({"kind":"WebviewWindow","label":"m"})"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":1})", "invalid type: integer `1`, expected a string"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"window"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {R"("Any")", "invalid type: string \"Any\", expected a listener target"},
  };
  for (const Case& c : cases) {
    auto target = read_listener_target(Json::parse(c.json));
    // Puts success and failure into one string, so that a single column of the table can describe
    // both.
    EXPECT_EQ(target ? listener_target_json_text(*target) : target.error().message, c.result) << c.json;
  }
}

TEST(TargetRule, EmitTargetsReachTheListenersOfTheTable) {
  const ListenerTarget any{Kind::any, ""}, app{Kind::app, ""};
  const ListenerTarget any_label{Kind::any_label, "main"}, window{Kind::window, "main"},
      webview{Kind::webview, "main"}, webview_window{Kind::webview_window, "main"},
      other_window{Kind::window, "other"};
  struct Case {
    ListenerTarget emitted;
    std::vector<ListenerTarget> reached;
  };
  // `reached` is filled in this order, so the expected lists below have to keep it as well.
  const std::vector<ListenerTarget> listeners{any,         app, any_label, window, webview, webview_window,
                                              other_window};
  // An `any` listener hears everything, and an `any` event reaches everyone. An `any_label` event
  // reaches each kind that carries the same label, but not `app`. A `webview_window` event does
  // not reach a plain `window` listener of the same label. Labels must match in full: `mai` does
  // not reach `main`.
  const Case cases[] = {
      {any, listeners},
      {any_label, {any, any_label, window, webview, webview_window}},
      {app, {any, app}},
      {window, {any, any_label, window}},
      {webview, {any, any_label, webview}},
      {webview_window, {any, any_label, webview_window}},
      {ListenerTarget{Kind::window, "mai"}, {any}},
  };
  for (const Case& c : cases) {
    std::vector<ListenerTarget> reached;
    for (const ListenerTarget& listener : listeners) {
      if (listener_receives(listener, c.emitted)) reached.push_back(listener);
    }
    EXPECT_EQ(reached, c.reached) << listener_target_json_text(c.emitted);
  }
}

TEST(EventScripts, DeliveryTextIsFixed) {
  // The payload is JSON text and goes into the script as it is, while the ids keep the order they
  // were given in, here 3 before 0.
  EXPECT_EQ(event_delivery_script("a:b", "{\"x\":1}", {3, 0}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'a:b', payload: {\"x\":1}}, [3,0]) })()");
  const std::string registration = listener_registration_script("e", 7, ListenerTarget::window("main"), 42);
  EXPECT_NE(registration.find(R"("e")"), std::string::npos);
  EXPECT_NE(registration.find(R"("7")"), std::string::npos);
  // The listener record travels as JSON inside a JavaScript string, hence the escaped quotes. 42
  // is the page's handler id, whereas 7 above is the registry's listener id.
  EXPECT_NE(registration.find(R"("{\"target\":{\"kind\":\"Window\",\"label\":\"main\"},\"handlerId\":42}")"),
            std::string::npos);
}

class RecordingRegistry : public ::testing::Test {
 protected:
  // The function captures the fixture and must not run while the registry is being constructed:
  // `scripts_` is declared after it and does not exist yet.
  EventRegistry registry_{[this](const std::string& label, std::string script) -> Status {
    // Returns before recording, so a refused script leaves no trace in `scripts_`.
    if (label == "broken") return make_error("webview not found");
    scripts_.emplace_back(label, std::move(script));
    return {};
  }};
  std::vector<std::pair<std::string, std::string>> scripts_;
};

TEST_F(RecordingRegistry, RecordsListenersAndDeliversByTarget) {
  EXPECT_EQ(registry_.next_listener_id(), 0u);
  EXPECT_EQ(registry_.next_listener_id(), 1u);
  ASSERT_TRUE(registry_.listen("main", "e", ListenerTarget::window("main"), 0, 10).ok());
  ASSERT_TRUE(registry_.listen("main", "e", ListenerTarget{Kind::app, ""}, 1, 11).ok());
  // The registration script cannot be delivered, so `listen` reports a failure.
  EXPECT_FALSE(registry_.listen("broken", "e", ListenerTarget::any(), 2, 12).ok());
  ASSERT_EQ(scripts_.size(), 2u);
  // Each successful `listen` sent a registration script; clearing them leaves just deliveries to
  // count.
  scripts_.clear();

  ASSERT_TRUE(registry_.emit("e", "null").ok());
  ASSERT_TRUE(registry_.emit_to(ListenerTarget{Kind::app, ""}, "e", "1").ok());
  // Neither the `Window` nor the `App` listener matches a `Webview` target. Reaching nobody still
  // counts as success.
  ASSERT_TRUE(registry_.emit_to(ListenerTarget{Kind::webview, "main"}, "e", "2").ok());
  ASSERT_EQ(scripts_.size(), 2u);  // the Webview target reached nobody
  // Both listeners live in the same web view, so they share one script with both ids.
  EXPECT_NE(scripts_[0].second.find("payload: null}, [0,1])"), std::string::npos);
  EXPECT_NE(scripts_[1].second.find("payload: 1}, [1])"), std::string::npos);

  // Removing an unknown id, or a known id under another event name, is harmless; listener 1 is
  // still reached afterwards.
  registry_.unlisten("e", 99);
  registry_.unlisten("other", 0);
  registry_.unlisten("e", 0);
  scripts_.clear();
  ASSERT_TRUE(registry_.emit("e", "null").ok());
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_NE(scripts_[0].second.find("[1])"), std::string::npos);
}

TEST_F(RecordingRegistry, CloseRequestsStayOpenOnlyForTheWindowsOwnListeners) {
  platform::WindowEvent close;
  close.kind = platform::WindowEvent::Kind::close_requested;
  ASSERT_TRUE(registry_.listen("main", "mervo://close-requested", ListenerTarget::any(), 0, 1).ok());
  ASSERT_TRUE(
      registry_.listen("main", "mervo://close-requested", ListenerTarget::any_label("main"), 1, 1).ok());
  // The return value says whether the window should stay open for the page to decide. Listeners
  // for `any` and `any_label` may hear the event but do not hold the window, even when the label
  // matches.
  EXPECT_FALSE(deliver_window_event(registry_, "main", close));
  ASSERT_TRUE(
      registry_.listen("main", "mervo://close-requested", ListenerTarget{Kind::webview_window, "main"}, 2, 1)
          .ok());
  // A `webview_window` listener with the window's label is enough to hold it. The same listener
  // does nothing for `other`.
  EXPECT_TRUE(deliver_window_event(registry_, "main", close));
  EXPECT_FALSE(deliver_window_event(registry_, "other", close));
}

TEST_F(RecordingRegistry, ANewDocumentTakesTheRecordsOfTheOneBeforeAway) {
  platform::WindowEvent close;
  close.kind = platform::WindowEvent::Kind::close_requested;
  platform::WindowEvent resized;
  resized.kind = platform::WindowEvent::Kind::resized;
  ASSERT_TRUE(registry_.listen("main", "mervo://close-requested", ListenerTarget::window("main"), 0, 1).ok());
  ASSERT_TRUE(registry_.listen("main", "mervo://resize", ListenerTarget::window("main"), 1, 1).ok());
  ASSERT_TRUE(registry_.listen("other", "mervo://resize", ListenerTarget::window("main"), 2, 1).ok());
  ASSERT_TRUE(deliver_window_event(registry_, "main", close));

  // Removal goes by the web view that registered the listener, not by the label it targets:
  // listener 2 also targets window `main`, but it was registered by `other` and stays.
  registry_.forget_webview("main");
  scripts_.clear();
  // A record left over from the old document would keep the window open for a handler that no
  // longer exists.
  EXPECT_FALSE(deliver_window_event(registry_, "main", close));
  deliver_window_event(registry_, "main", resized);
  // Only the other web view's listener is left.
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_EQ(scripts_[0].first, "other");
  EXPECT_NE(scripts_[0].second.find("[2])"), std::string::npos);

  // The new document's own listeners count again.
  ASSERT_TRUE(registry_.listen("main", "mervo://close-requested", ListenerTarget::window("main"), 3, 1).ok());
  EXPECT_TRUE(deliver_window_event(registry_, "main", close));
}

TEST_F(RecordingRegistry, WindowEventsReachWindowAndAnyListenersAndFileDragsGoByLabel) {
  // This listener must not hear the resize. An ordinary event for window `main` would reach an
  // `any_label` listener, as the target table shows, but window events use a narrower rule.
  ASSERT_TRUE(registry_.listen("main", "mervo://resize", ListenerTarget::any_label("main"), 0, 1).ok());
  ASSERT_TRUE(registry_.listen("main", "mervo://resize", ListenerTarget::window("main"), 1, 1).ok());
  ASSERT_TRUE(registry_.listen("main", "mervo://drag-drop", ListenerTarget::any_label("main"), 2, 1).ok());
  ASSERT_TRUE(
      registry_.listen("main", "mervo://drag-drop", ListenerTarget{Kind::webview, "main"}, 3, 1).ok());
  scripts_.clear();
  platform::WindowEvent resized;
  resized.kind = platform::WindowEvent::Kind::resized;
  resized.size = {1400, 900};
  deliver_window_event(registry_, "main", resized);
  platform::WindowEvent dropped;
  dropped.kind = platform::WindowEvent::Kind::file_dropped;
  dropped.paths = {"/tmp/a b.txt"};
  dropped.position = {5, -6};
  // File drags go by label instead, so both the `any_label` and the `webview` listener are
  // reached, as ids 2 and 3.
  deliver_window_event(registry_, "main", dropped);
  ASSERT_EQ(scripts_.size(), 2u);
  EXPECT_NE(
      scripts_[0].second.find("{event: 'mervo://resize', payload: {\"width\":1400,\"height\":900}}, [1])"),
      std::string::npos);
  EXPECT_NE(
      scripts_[1].second.find("payload: {\"paths\":[\"/tmp/a b.txt\"],\"position\":{\"x\":5,\"y\":-6}}}, "
                              "[2,3])"),
      std::string::npos);
}

}  // namespace
}  // namespace mervo::bridge
