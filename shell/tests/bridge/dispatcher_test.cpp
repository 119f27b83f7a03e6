/*
 * Runs page calls through a real `Dispatcher` with a fake backend and a fake access table, and
 * checks what the page gets back. A call must carry the right key or it is dropped unanswered;
 * then access is checked, the command is looked up among the plugins or the application's own
 * commands, and its handler's result or failure becomes the reply. `DispatcherTest` builds the
 * parts afresh for each test, and its `call` helper turns the reply callback into a plain return
 * value. The tests share the expectation that an accepted call is answered once and that nothing
 * of it is kept afterwards.
 */
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "bridge/commands/builtin_plugins.h"
#include "lib/start_drag.h"
#include "support/fake_backend.h"

namespace mervo::bridge {
namespace {

using testing_support::FakeBackend;

// A table that grants the listed identifiers to https://app.mervo.io pages
// and lets local pages call application commands, as the real check does.
class FakeAccess : public AccessPolicy {
 public:
  explicit FakeAccess(std::set<std::string, std::less<>> granted) : granted_(std::move(granted)) {}
  // An empty `TravellingGrants` means the call may go on; an error ends it, and its message is
  // what the page sees.
  Result<TravellingGrants> check(const PageCall& call) const override {
    const bool local = call.page_url.starts_with("mervo://localhost");
    const bool remote_ok = call.page_url.starts_with("https://app.mervo.io");
    const bool fetch = call.command == kFetchChannelDataCommand;
    const bool plugin = split_command(call.command).is_plugin;
    // Fetching channel data is open to any page, since the store itself matches the entry to the
    // page. Otherwise a plugin command needs a grant even from a local page, and an application
    // command needs one when the page is not local.
    const bool needs_grant = !fetch && (plugin || !local);
    if (!needs_grant) return TravellingGrants{};
    // Grants are matched on the full identifier, such as `plugin:app|name`, not on the bare
    // command name.
    if ((local || remote_ok) && granted_.count(call.command) != 0) return TravellingGrants{};
    return Error{"Command " + call.command + " not allowed by ACL"};
  }

 private:
  std::set<std::string, std::less<>> granted_;
};

std::array<std::uint8_t, 16> key_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  // Gives 0, 17, 34 and so on up to 15 * 17 = 255, which still fits a byte. The key is the same in
  // every run.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  return bytes;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = backend_.add_window("main");
    // A temporary file stands in for the diagnostic output, so that tests can read back what the
    // dispatcher wrote.
    diagnostics_ = std::tmpfile();
    std::vector<Plugin> plugins = builtin_plugins({"Mervo", "0.0.1", "io.mervo.desktop"});
    Plugin test_plugin("test");
    // Sends 0, 1 and 2 over the channel named by the page. The channel is local to the handler, so
    // its end message follows as the handler returns, with index 3.
    test_plugin.add("count", Execution::async, [](Invocation& invocation) {
      auto channel = invocation.channel("onMessage");
      if (!channel) return PageCallReply::failure(channel.error().message);
      for (int i = 0; i < 3; ++i) channel->send(i);
      return PageCallReply::success(nullptr);
    });
    // Throws instead of returning, to show that the dispatcher turns an exception into a failure
    // reply carrying its `what()` text.
    test_plugin.add("throws", Execution::sync,
                    [](Invocation&) -> PageCallReply { throw std::runtime_error("boom"); });
    plugins.push_back(std::move(test_plugin));
    // Some granted identifiers have no handler behind them, such as `plugin:tray|new` and
    // `plugin:app|register_listener`. Without the grant those calls would stop at the access check
    // and the "not found" answers could not be tested.
    dispatcher_ = std::make_unique<Dispatcher>(DispatcherParts{
        .key = InvokeKey::from_bytes(key_bytes()),
        .access = std::make_shared<FakeAccess>(std::set<std::string, std::less<>>{
            "plugin:app|name", "plugin:app|mervo_version", "plugin:app|bundle_type",
            "plugin:app|supports_multiple_windows", "plugin:app|register_listener",
            "plugin:window|start_dragging", "plugin:window|activity_name", "plugin:tray|new",
            "plugin:path|join", "plugin:test|count", "plugin:test|throws"}),
        .plugins = std::move(plugins),
        .app_handler = desktop::handle_page_command,
        .backend = &backend_,
        .diagnostics = diagnostics_,
    });
  }
  void TearDown() override {
    // The dispatcher was given the diagnostics file, so it has to go before the file is closed.
    dispatcher_.reset();
    std::fclose(diagnostics_);
  }

  // Builds a call that passes the key check and comes from the `main` window. Tests then change
  // the one field they are about.
  PageCall make_call(std::string command, std::string page_url = "https://app.mervo.io",
                     PageCallBody body = Json::object()) {
    PageCall call;
    call.command = std::move(command);
    call.callback = 1;
    call.error = 2;
    call.page_url = std::move(page_url);
    call.body = std::move(body);
    call.invoke_key = dispatcher_->key().text();
    call.window_label = "main";
    call.webview_label = "main";
    return call;
  }

  // Dispatches and waits for the one reply.
  PageCallReply call(PageCall call) {
    // The reply may come from another thread, after `dispatch` has returned, so it is handed over
    // through a promise. A second reply would make `set_value` throw.
    std::promise<PageCallReply> promise;
    auto future = promise.get_future();
    int replies = 0;
    auto outcome = dispatcher_->dispatch(std::move(call), [&](PageCallReply reply) {
      ++replies;
      promise.set_value(std::move(reply));
    });
    // Says just that the call was accepted, not that the reply has already arrived.
    EXPECT_EQ(outcome, DispatchOutcome::answered_or_pending);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
  }

  std::string diagnostics_text() {
    // Switching a stream from writing to reading needs a flush or a reposition in between. Reading
    // on to the end leaves the position where later writes belong.
    std::fflush(diagnostics_);
    std::rewind(diagnostics_);
    std::string text;
    for (int c = std::fgetc(diagnostics_); c != EOF; c = std::fgetc(diagnostics_))
      text.push_back(static_cast<char>(c));
    return text;
  }

  // Declared before the dispatcher, which holds a pointer to it, so it is destroyed after the
  // dispatcher.
  FakeBackend backend_;
  std::shared_ptr<testing_support::FakeWindow> window_;
  std::FILE* diagnostics_ = nullptr;
  std::unique_ptr<Dispatcher> dispatcher_;
};

struct OutcomeCase {
  const char* command;
  const char* page_url;
  bool ok;
  const char* json;  // result or failure value
};

TEST_F(DispatcherTest, OutcomesByCommandAndPage) {
  // Access is decided before lookup: `plugin:window|close` is refused without saying whether it
  // exists, while `nope` from a local page passes access and then is not found. `Plugin:app|name`
  // does not match the lower-case prefix, so it counts as an application command. An unknown
  // plugin and an unknown command in a known plugin give different messages, and the latter names
  // the command without its plugin.
  const OutcomeCase cases[] = {
      {"plugin:app|name", "https://app.mervo.io", true, "\"Mervo\""},
      {"plugin:app|mervo_version", "https://app.mervo.io", true, "\"0.0.1\""},
      {"plugin:app|bundle_type", "https://app.mervo.io", true, "null"},
      {"plugin:app|supports_multiple_windows", "https://app.mervo.io", true, "true"},
      {"plugin:window|start_dragging", "https://app.mervo.io", true, "null"},
      {"plugin:app|version", "https://evil.test", false, "\"Command plugin:app|version not allowed by ACL\""},
      {"plugin:window|close", "https://app.mervo.io", false,
       "\"Command plugin:window|close not allowed by ACL\""},
      {"start_drag", "https://app.mervo.io", false, "\"Command start_drag not allowed by ACL\""},
      {"start_drag", "mervo://localhost", true, "null"},
      {"nope", "mervo://localhost", false, "\"Command nope not found\""},
      {"Plugin:app|name", "mervo://localhost", false, "\"Command Plugin:app|name not found\""},
      {"", "https://app.mervo.io", false, "\"Command  not allowed by ACL\""},
      {"plugin:tray|new", "https://app.mervo.io", false, "\"plugin tray not found\""},
      {"plugin:app|register_listener", "https://app.mervo.io", false,
       "\"Command register_listener not found\""},
      {"plugin:window|activity_name", "https://app.mervo.io", false, "\"Command activity_name not found\""},
      {"plugin:path|join", "https://app.mervo.io", false,
       "\"invalid args `paths` for command `join`: command join missing required key paths\""},
      {"plugin:__MERVO_CHANNEL__|fetch", "https://evil.test", false, "\"missing channel id header\""},
      {"plugin:test|throws", "https://app.mervo.io", false, "\"boom\""},
  };
  for (const OutcomeCase& c : cases) {
    PageCallReply reply = call(make_call(c.command, c.page_url));
    EXPECT_EQ(reply.ok(), c.ok) << c.command << " from " << c.page_url;
    EXPECT_EQ(reply.json_text(), c.json) << c.command << " from " << c.page_url;
  }
  // Two rows start a drag: the granted `plugin:window|start_dragging` and `start_drag` from the
  // local page. The refused `start_drag` must not reach the window.
  EXPECT_EQ(window_->drags(), 2);
  // Refusals and handler failures go to the page alone; none of these rows writes a diagnostic
  // line.
  EXPECT_EQ(diagnostics_text(), "");
}

TEST_F(DispatcherTest, StartDragIgnoresArgumentsAndNeedsItsWindow) {
  EXPECT_EQ(call(make_call("start_drag", "mervo://localhost/", Json{{"x", 1}})).json_text(), "null");
  // A bytes payload is fine here because the command reads no arguments.
  // `plugin:window|start_dragging` does read one and fails on the same payload.
  EXPECT_EQ(call(make_call("start_drag", "mervo://localhost/", Bytes{1})).json_text(), "null");
  PageCall orphan = make_call("start_drag", "mervo://localhost/");
  // Just the window label is changed; the web view label is still `main`. The failed call adds no
  // drag, so the count below stays at two.
  orphan.window_label = "gone";
  EXPECT_EQ(call(std::move(orphan)).json_text(), "\"current webview is not a WebviewWindow\"");
  EXPECT_EQ(window_->drags(), 2);
}

TEST_F(DispatcherTest, StartDragAnswersTheWindowsErrorWhenTheDragCannotBegin) {
  // Sets the answer the fake window gives to the next drag, so the window's own message can be
  // followed through to the page.
  window_->drag_answer = make_error("the window is not visible");
  PageCallReply reply = call(make_call("start_drag", "mervo://localhost/"));
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.json_text(), "\"the window is not visible\"");
}

TEST_F(DispatcherTest, WrongKeyDropsTheCallWithOneLineNamingNoKey) {
  // An empty key, a longer one and a single character are all turned away alike.
  for (const char* forged : {"", "0123456789abcdefghij", "x"}) {
    PageCall call = make_call("plugin:app|name");
    call.invoke_key = forged;
    bool replied = false;
    // Dropping is settled before `dispatch` returns, so no waiting is needed. The reply function
    // must stay unused: the page gets no answer, not even a failure.
    EXPECT_EQ(dispatcher_->dispatch(std::move(call), [&](PageCallReply) { replied = true; }),
              DispatchOutcome::dropped);
    EXPECT_FALSE(replied);
  }
  const std::string text = diagnostics_text();
  // Three forged calls, three lines. The lines may contain neither the real key nor the one that
  // was tried, since diagnostics can end up in places where a key should not be.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find(dispatcher_->key().text()), std::string::npos);
  EXPECT_EQ(text.find("0123456789abcdefghij"), std::string::npos);
}

TEST_F(DispatcherTest, ArgumentFailuresAndChannelsReachThePage) {
  // `label` is optional, as the earlier call with an empty object shows, yet a bytes payload still
  // fails it.
  EXPECT_EQ(call(make_call("plugin:window|start_dragging", "https://app.mervo.io", Bytes{1})).json_text(),
            "\"invalid args `label` for command `start_dragging`: command start_dragging expected a value "
            "for key label but the IPC call used a bytes payload\"");
  EXPECT_EQ(call(make_call("plugin:window|start_dragging", "https://app.mervo.io", Json{{"label", "other"}}))
                .json_text(),
            "\"window not found\"");
  EXPECT_EQ(call(make_call("plugin:test|count", "https://app.mervo.io")).json_text(),
            "\"invalid args `onMessage` for command `count`: command count missing required key onMessage\"");
  // The channel's own parsing message is wrapped in the usual text naming the argument and the
  // command.
  EXPECT_EQ(
      call(make_call("plugin:test|count", "https://app.mervo.io", Json{{"onMessage", "__CHANNEL__:x"}}))
          .json_text(),
      "\"invalid args `onMessage` for command `count`: invalid channel value `__CHANNEL__:x`, expected a "
      "string in the `__CHANNEL__:ID` format\"");
  EXPECT_TRUE(
      call(make_call("plugin:test|count", "https://app.mervo.io", Json{{"onMessage", "__CHANNEL__:5"}}))
          .ok());
  const std::vector<std::string> scripts = window_->world_scripts();
  // Three messages and the end. The end is already there once the reply has come, because the
  // handler's channel is gone by the time its result is passed on.
  ASSERT_EQ(scripts.size(), 4u);
  // The first argument, the page's token, is empty because `make_call` does not set one.
  EXPECT_EQ(scripts[0], "window.__MERVO_IPC__.deliver(\"\", 5, {message: 0, index: 0})");
  EXPECT_EQ(scripts[3], "window.__MERVO_IPC__.deliver(\"\", 5, {end: true, index: 3})");
}

TEST_F(DispatcherTest, ConcurrentAsyncCallsAreEachAnsweredOnce) {
  constexpr int kCalls = 200;
  std::mutex mutex;
  std::condition_variable done;
  // A multiset, so that a call answered twice shows up as a count of two instead of vanishing.
  std::multiset<std::uint32_t> answered;
  for (int i = 0; i < kCalls; ++i) {
    PageCall c = make_call("plugin:window|start_dragging");
    c.callback = static_cast<std::uint32_t>(i);
    const std::uint32_t id = c.callback;
    // `id` is captured by value because it belongs to one turn of the loop; the rest is captured
    // by reference and outlives the wait below.
    dispatcher_->dispatch(std::move(c), [&, id](PageCallReply) {
      std::lock_guard lock(mutex);
      answered.insert(id);
      // Notifying while the lock is held keeps the waiting test from waking, returning and
      // destroying `done` while this callback still uses it.
      done.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return answered.size() == kCalls; }));
  // Reaching 200 answers is not enough by itself: one call answered twice and another not at all
  // would also add up.
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answered.count(static_cast<std::uint32_t>(i)), 1u);
}

// A reply function may hold a whole page's worth of state (the engine's
// answer handle of a page that is gone, say): once it has answered, the
// shell keeps nothing of the call, so calls cut off by a crashed page do not
// pile up.
TEST_F(DispatcherTest, AnsweredCallsLeaveNothingBehind) {
  constexpr int kCalls = 50;
  // Weak pointers observe the states without keeping them alive, so each expires when the last
  // copy of its reply function is destroyed.
  std::vector<std::weak_ptr<int>> page_states;
  std::atomic<int> answers{0};
  for (int i = 0; i < kCalls; ++i) {
    // The loop's own pointer ends with each turn, which leaves the copy inside the reply function
    // as the sole owner.
    auto page_state = std::make_shared<int>(i);
    page_states.push_back(page_state);
    const char* command = i % 2 == 0 ? "plugin:window|start_dragging" : "plugin:app|name";
    dispatcher_->dispatch(make_call(command), [page_state, &answers](PageCallReply) { ++answers; });
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto all_released = [&] {
    return std::all_of(page_states.begin(), page_states.end(),
                       [](const auto& state) { return state.expired(); });
  };
  // A reply function may be destroyed a little after it has run, possibly on another thread, so
  // the test polls up to a deadline instead of checking once.
  while (!all_released() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(answers.load(), kCalls);
  EXPECT_TRUE(all_released());
}

TEST(BundleType, MapsTheMarkerSuffix) {
  EXPECT_EQ(bundle_type_from_marker("__MERVO_BUNDLE_TYPE_VAR_DEB"), "deb");
  EXPECT_EQ(bundle_type_from_marker("__MERVO_BUNDLE_TYPE_VAR_APP"), "appimage");
  EXPECT_EQ(bundle_type_from_marker("__MERVO_BUNDLE_TYPE_VAR_NSS"), "nsis");
  // An unrecognised suffix gives null. The test program's own marker does too, which is why the
  // `bundle_type` row in the outcomes table expects `null`.
  EXPECT_EQ(bundle_type_from_marker("__MERVO_BUNDLE_TYPE_VAR_UNK"), nullptr);
  EXPECT_EQ(bundle_type(), nullptr);
}

TEST(SplitCommand, TakesPluginAndCommandApart) {
  struct Case {
    const char* identifier;
    bool is_plugin;
    const char* plugin;
    const char* command;
  };
  // The plugin name runs from the prefix to the first bar and the command from there to the next
  // bar, so `plugin:a|b|c` gives `a` and `b` and the rest is left out. Without a bar the command
  // is empty, but the call still counts as a plugin call. Anything that does not start with
  // exactly `plugin:` is an application command, kept whole.
  const Case cases[] = {{"plugin:window|start_dragging", true, "window", "start_dragging"},
                        {"plugin:window", true, "window", ""},
                        {"plugin:a|b|c", true, "a", "b"},
                        {"plugin:", true, "", ""},
                        {"plugin", false, "", "plugin"},
                        {"PLUGIN:a|b", false, "", "PLUGIN:a|b"},
                        {"start_drag", false, "", "start_drag"}};
  for (const Case& c : cases) {
    const CommandTarget target = split_command(c.identifier);
    EXPECT_EQ(target.is_plugin, c.is_plugin) << c.identifier;
    EXPECT_EQ(target.plugin, c.plugin) << c.identifier;
    EXPECT_EQ(target.command, c.command) << c.identifier;
  }
}

}  // namespace
}  // namespace mervo::bridge
