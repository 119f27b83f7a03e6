#include "bridge/transport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/pending_uploads.h"
#include "support/fake_backend.h"

namespace mervo::bridge {
namespace {

// Admits each call with no grants attached, so the refusals seen in these tests come from the
// transport, the dispatcher or the commands and not from access rules.
class AllowAll : public AccessPolicy {
 public:
  Result<TravellingGrants> check(const PageCall&) const override { return TravellingGrants{}; }
};

platform::SchemeRequest request(std::string url, platform::HeaderList headers, std::string body = "{}") {
  platform::SchemeRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body.assign(body.begin(), body.end());
  r.webview_label = "main";
  // Has the same origin as the Origin header that headers() supplies, so a request passes as a top
  // frame call unless a test changes one of the two.
  r.top_frame_url = "https://app.mervo.io/start";
  return r;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = backend_.add_window("main");
    std::array<std::uint8_t, 16> bytes{};
    dispatcher_ = std::make_shared<Dispatcher>(DispatcherParts{
        .key = InvokeKey::from_bytes(bytes),
        .access = std::make_shared<AllowAll>(),
        .plugins = builtin_plugins({"Mervo", "0.0.1", "io.mervo.desktop"}),
        .backend = &backend_,
        .diagnostics = nullptr,
    });
    transport_ = std::make_shared<IpcTransport>(dispatcher_, "main", "main");
  }

  // The key is a parameter so that tests can pass either the dispatcher's own or a wrong one; the
  // other three headers make a well-formed call.
  platform::HeaderList headers(std::string key) {
    return {{"Origin", "https://app.mervo.io"},
            {"Mervo-Callback", "10"},
            {"Mervo-Error", "11"},
            {"Mervo-Invoke-Key", std::move(key)}};
  }

  testing_support::FakeBackend backend_;
  std::shared_ptr<testing_support::FakeWindow> window_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<IpcTransport> transport_;
};

const std::string* header(const platform::SchemeResponse& response, std::string_view name) {
  return find_header(response.headers, name);
}

TEST_F(TransportTest, AnswersWithCorsHeadersAndTheOutcome) {
  std::vector<platform::SchemeResponse> responses;
  auto collect = [&](platform::SchemeResponse r) { responses.push_back(std::move(r)); };
  transport_->handle_request(
      request("ipc://localhost/plugin%3Aapp%7Cname", headers(dispatcher_->key().text())), collect);
  transport_->handle_request(
      request("ipc://localhost/plugin%3Atray%7Cnew", headers(dispatcher_->key().text())), collect);
  // A browser sends a preflight without the page's own headers, so it must be answered although it
  // has no invoke key. The requested header names come back in Access-Control-Allow-Headers.
  platform::SchemeRequest preflight =
      request("ipc://localhost/x",
              {{"Origin", "https://app.mervo.io"}, {"Access-Control-Request-Headers", "mervo-callback,x-a"}});
  preflight.method = "OPTIONS";
  transport_->handle_request(preflight, collect);
  // The key is right but the callback headers are absent, which earns a readable 400 instead of
  // silence.
  transport_->handle_request(request("ipc://localhost/x", {{"Origin", "https://app.mervo.io"},
                                                           {"Mervo-Invoke-Key", dispatcher_->key().text()}}),
                             collect);
  // Without the key even a malformed request learns nothing.
  transport_->handle_request(request("ipc://localhost/x", {{"Origin", "https://app.mervo.io"}}), collect);
  // Five requests went in and four answers came out; the one without a key is counted here.
  EXPECT_EQ(transport_->held_requests(), 1u);

  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(*header(responses[0], "Mervo-Response"), "ok");
  EXPECT_EQ(*header(responses[0], "Content-Type"), "application/json");
  EXPECT_EQ(*header(responses[0], "Access-Control-Allow-Origin"), "https://app.mervo.io");
  // Under CORS, page script can read Mervo-Response from another origin only if it is exposed by
  // name.
  EXPECT_EQ(*header(responses[0], "Access-Control-Expose-Headers"), "Mervo-Response");
  EXPECT_EQ(std::string(responses[0].body.begin(), responses[0].body.end()), "\"Mervo\"");
  EXPECT_EQ(*header(responses[1], "Mervo-Response"), "error");
  EXPECT_EQ(std::string(responses[1].body.begin(), responses[1].body.end()), "\"plugin tray not found\"");
  EXPECT_EQ(responses[2].status, 204);
  EXPECT_EQ(*header(responses[2], "Access-Control-Allow-Headers"), "mervo-callback,x-a");
  EXPECT_EQ(*header(responses[2], "Access-Control-Allow-Origin"), "https://app.mervo.io");
  EXPECT_EQ(responses[3].status, 400);
  EXPECT_EQ(*header(responses[3], "Mervo-Response"), "error");
  EXPECT_EQ(std::string(responses[3].body.begin(), responses[3].body.end()), "missing Mervo-Callback header");
}

TEST_F(TransportTest, WrongKeyRequestsStayUnansweredUpToABound) {
  int answered = 0;
  for (std::size_t i = 0; i < IpcTransport::kMaxHeldRequests; ++i) {
    transport_->handle_request(request("ipc://localhost/plugin%3Aapp%7Cname", headers("forged")),
                               [&](platform::SchemeResponse) { ++answered; });
  }
  // Filling the store of held requests exactly to its bound releases none of them.
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(transport_->held_requests(), IpcTransport::kMaxHeldRequests);
  platform::SchemeResponse released;
  transport_->handle_request(request("ipc://localhost/plugin%3Aapp%7Cname", headers("forged")),
                             [&](platform::SchemeResponse) { ++answered; });
  EXPECT_EQ(answered, 1);  // the oldest, let go without CORS headers: a network error to the page
  // One was let go and one came in, so the number stays at the bound.
  EXPECT_EQ(transport_->held_requests(), IpcTransport::kMaxHeldRequests);
}

TEST_F(TransportTest, SchemeCallsFromOtherFramesOrTooLargeAreRefused) {
  std::vector<platform::SchemeResponse> responses;
  auto collect = [&](platform::SchemeResponse r) { responses.push_back(std::move(r)); };
  const std::string key = dispatcher_->key().text();
  auto framed = request("ipc://localhost/plugin%3Aapp%7Cname", headers(key));
  // The Origin header still names app.mervo.io while the top frame is docs.mervo.io, which is how
  // a call from an embedded frame looks.
  framed.top_frame_url = "https://docs.mervo.io/";
  transport_->handle_request(framed, collect);
  auto opaque =
      request("ipc://localhost/plugin%3Aapp%7Cname",
              {{"Origin", "null"}, {"Mervo-Callback", "1"}, {"Mervo-Error", "2"}, {"Mervo-Invoke-Key", key}});
  // Both the caller and the top frame have opaque origins here, and that does not count as a
  // match: the expected answer is 403.
  opaque.top_frame_url = "data:text/html,x";
  transport_->handle_request(opaque, collect);
  auto large = request("ipc://localhost/plugin%3Aapp%7Cname", headers(key), "");
  // The refusal rests on the flag, as the body itself is empty; the answer is 413 and not a
  // complaint about the JSON.
  large.body_too_large = true;
  transport_->handle_request(large, collect);
  // The 200 brackets are balanced and so valid JSON; only the limit of 128 levels refuses them.
  transport_->handle_request(request("ipc://localhost/plugin%3Aapp%7Cname", headers(key),
                                     std::string(200, '[') + std::string(200, ']')),
                             collect);
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0].status, 403);
  EXPECT_EQ(std::string(responses[0].body.begin(), responses[0].body.end()),
            "ipc calls are accepted from the top frame only");
  EXPECT_EQ(responses[1].status, 403);
  EXPECT_EQ(responses[2].status, 413);
  EXPECT_EQ(responses[3].status, 400);
  EXPECT_EQ(std::string(responses[3].body.begin(), responses[3].body.end()),
            "malformed ipc request body: JSON nested deeper than 128 levels");
}

class WorldTransportTest : public TransportTest {
 protected:
  // Posts a message of these parts and returns its answer: "(none)" when
  // it was dropped.
  std::string post(const std::vector<std::string>& parts) {
    platform::WorldMessage message;
    message.text = joined(parts);
    message.webview_label = "main";
    auto answer = std::make_shared<std::promise<std::string>>();
    auto settled = answer->get_future();
    // Detects a dropped message. A shared_ptr runs its deleter even for a null pointer, so when
    // the last copy of the reply callback is destroyed the deleter tries to store "(none)". If a
    // reply came first, the promise is already satisfied and set_value throws, which is swallowed
    // so that the reply stands.
    auto guard = std::shared_ptr<void>(nullptr, [answer](void*) {
      try {
        answer->set_value("(none)");
      } catch (const std::future_error&) {
      }
    });
    transport_->handle_world_message(
        std::move(message), [answer, guard](platform::WorldReply reply) { answer->set_value(reply); });
    // The local copy has to go before the wait. Otherwise the guard would outlive the callback,
    // and a dropped message would end in "(timeout)" after five seconds instead of "(none)".
    guard.reset();
    if (settled.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "(timeout)";
    return settled.get();
  }

  // The world joins the parts of a message with NULs; the last part takes
  // the rest.
  static std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    // The separator is built as a one-character string because a "\0" literal would be read as
    // empty text.
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : std::string(1, '\0')) + parts[i];
    return text;
  }

  // Lists the eight parts of a call in wire order: kind, key, page token, page address, callback
  // and error ids, headers, body and command. An empty key argument means the dispatcher's own
  // key.
  std::vector<std::string> call(std::string cmd, std::string body, std::string key = "") {
    return {"call",          key.empty() ? dispatcher_->key().text() : key,
            "token",         "https://app.mervo.io/",
            "3 4",           "{}",
            std::move(body), std::move(cmd)};
  }
};

TEST_F(WorldTransportTest, CallsAreAnsweredDirectlyAndBoundedBeforeParsing) {
  // Three mebibytes of opening brackets are never valid JSON, so an answer about depth shows that
  // nesting is checked before the text is read to its end.
  const std::string deep(3 * 1024 * 1024, '[');
  struct Case {
    std::vector<std::string> texts;
    std::string answer;
  };
  // Replaces a single part of an otherwise good call, so that a row fails for that part alone:
  // index 2 is the token, 3 the address, 4 the ids and 5 the headers.
  auto with = [&](std::size_t index, std::string value) {
    auto texts = call("plugin:app|name", "{}");
    texts[index] = std::move(value);
    return texts;
  };
  auto seven_parts = call("plugin:app|name", "");
  seven_parts.pop_back();
  // A leading J marks a result and E an error. An empty body is accepted like "{}". A wrong or
  // absent key gives "(none)" whatever else is wrong, as the deep body shows: with the right key
  // it is reported, with the forged one it is dropped.
  const Case cases[] = {
      {call("plugin:app|name", "{}"), "J\"Mervo\""},
      {call("plugin:app|name", ""), "J\"Mervo\""},
      {call("plugin:tray|new", "{}"), "E\"plugin tray not found\""},
      {seven_parts, "E\"malformed ipc message: expected the parts of a call\""},
      {call("plugin:app|name", deep), "E\"malformed ipc message body: JSON nested deeper than 128 levels\""},
      {call("plugin:app|name", deep, "forged-key-000000000"), "(none)"},
      {call(std::string(2000, 'x'), "{}"),
       "E\"malformed ipc call: the command identifier is longer than 1024 bytes\""},
      {with(4, "3"), "E\"malformed callback ids in the ipc message\""},
      {with(4, "3 4 5"), "E\"malformed callback ids in the ipc message\""},
      {with(5, "{\"a\":[[[[" + std::string(200, '[')),
       "E\"malformed ipc message headers: JSON nested deeper than 128 levels\""},
      {with(2, std::string(100, 't')), "E\"malformed ipc call: the page token is longer than 64 bytes\""},
      {with(3, ""), "E\"missing page address of the ipc message\""},
      {{"call"}, "(none)"},
      {{"other", "x"}, "(none)"},
  };
  for (const Case& c : cases) {
    // The label is cut to 40 characters because one row's command is 2000 characters long.
    EXPECT_EQ(post(c.texts), c.answer) << (c.texts.size() > 7 ? c.texts[7].substr(0, 40) : c.texts[0]);
  }
  platform::WorldMessage malformed;
  malformed.malformed = true;
  bool answered = false;
  transport_->handle_world_message(malformed, [&](platform::WorldReply) { answered = true; });
  EXPECT_FALSE(answered);
}

// These messages carry their key and callback ids inside JSON, and the reply starts with the id to
// run, then a newline and the outcome. Success with callback 3 and error 4 gives "3\nJ...", while
// a failure with 5 and 6 gives "6\nJ...": the J stays, since the id already tells which it is.
TEST_F(WorldTransportTest, TextsOfTheGlobalIpcObjectNameTheirCallback) {
  const std::string key = dispatcher_->key().text();
  auto text = [&](Json message) {
    return post({"text", "token", "https://app.mervo.io/page", message.dump()});
  };
  EXPECT_EQ(text({{"cmd", "plugin:app|identifier"},
                  {"callback", 3},
                  {"error", 4},
                  {"payload", Json::object()},
                  {"invokeKey", key}}),
            "3\nJ\"io.mervo.desktop\"");
  EXPECT_EQ(text({{"cmd", "plugin:nope|x"}, {"callback", 5}, {"error", 6}, {"invokeKey", key}}),
            "6\nJ\"plugin nope not found\"");
  // With raw set, the array {1, 2} is taken as bytes and not as JSON arguments, which is why the
  // command complains about a bytes payload.
  EXPECT_EQ(
      text({{"cmd", "plugin:window|start_dragging"},
            {"callback", 7},
            {"error", 8},
            {"payload", {1, 2}},
            {"raw", true},
            {"invokeKey", key}}),
      "8\nJ\"invalid args `label` for command `start_dragging`: command start_dragging expected a value "
      "for key label but the IPC call used a bytes payload\"");
  EXPECT_EQ(text({{"cmd", "plugin:app|name"}, {"callback", 9}, {"error", 10}, {"invokeKey", "forged"}}),
            "(none)");
  EXPECT_EQ(text({{"callback", 11}, {"error", 12}, {"invokeKey", key}}),
            "12\nJ\"missing cmd in the ipc message\"");
  // The callback id cannot be read but the error id can, so the failure is still delivered, to 14.
  EXPECT_EQ(text({{"cmd", "plugin:app|name"}, {"callback", "x"}, {"error", 14}, {"invokeKey", key}}),
            "14\nJ\"missing or malformed callback in the ipc message\"");
  // Text that does not parse yields neither a key nor an id to answer to, so it is dropped, as is
  // the overlong one below.
  EXPECT_EQ(post({"text", "token", "https://app.mervo.io/", "not json"}), "(none)");
  EXPECT_EQ(post({"text", "token", "https://app.mervo.io/", std::string(3 << 20, '[')}), "(none)");
}

// Only the command, the last part of a call, may hold NULs of its own; a
// body cut short by one is no JSON text.
TEST_F(WorldTransportTest, TheLastPartTakesTheRest) {
  const std::string key = dispatcher_->key().text();
  const std::string nul(1, '\0');
  auto seven_parts = call("plugin:app|name", "");
  seven_parts.pop_back();
  struct Case {
    std::vector<std::string> parts;
    std::string answer;
  };
  // In the echo row the NUL ends the body early at {"a":" and the rest slides into the command,
  // yet the error names the body, which is read first. The NULs after "name" stay in the command
  // and show up escaped in its error. With the right key a shortened call gets an error; with no
  // key part at all it gets none.
  const Case cases[] = {
      {call("plugin:app|name", "{}"), "J\"Mervo\""},
      {call("plugin:app|name", ""), "J\"Mervo\""},
      {call("plugin:bridge_test|echo", "{\"a\":\"" + nul + "\"}"),
       "E\"malformed ipc message body: expected JSON text\""},
      {call("plugin:app|name" + nul + nul, "{}"), "E\"Command name\\u0000\\u0000 not found\""},
      {seven_parts, "E\"malformed ipc message: expected the parts of a call\""},
      {call("plugin:app|name", "{}", "forged-key-000000000"), "(none)"},
      {{"call", key}, "E\"malformed ipc message: expected the parts of a call\""},
      {{"call"}, "(none)"},
      {{"other", "x"}, "(none)"},
      {{"text", "token", "https://app.mervo.io/",
        Json{{"cmd", "plugin:app|name"}, {"callback", 1}, {"error", 2}, {"invokeKey", key}}.dump()},
       "1\nJ\"Mervo\""},
      {{"text", "token", "https://app.mervo.io/", "{" + nul + "}"}, "(none)"},
      {{"text", "token"}, "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(post(c.parts), c.answer) << joined(c.parts).substr(0, 60);
}

// A plugin whose commands answer at once, with bytes, or when the test
// lets them.
class BatchTransportTest : public WorldTransportTest {
 protected:
  // Builds everything anew without calling the base SetUp, because the plugins are given to the
  // Dispatcher when it is constructed. Only the "test" plugin exists here.
  void SetUp() override {
    window_ = backend_.add_window("main");
    Plugin test("test");
    // Returns the body in the form it arrived in, so a test can tell from the answer whether it
    // travelled as bytes or as JSON.
    test.add("echo", Execution::sync, [](Invocation& invocation) {
      if (const auto* bytes = std::get_if<Bytes>(&invocation.call().body)) {
        return PageCallReply::success_bytes(*bytes);
      }
      return PageCallReply::success(std::get<Json>(invocation.call().body));
    });
    test.add("bytes", Execution::sync, [](Invocation&) { return PageCallReply::success_bytes({1, 2, 3}); });
    // A promise gives out its future only once; sharing it lets the command's handler hold a copy
    // and wait on it for each call.
    auto opened = gate_.get_future().share();
    // Async, because a sync command waiting here would hold up the batch reply that the test reads
    // before it opens the gate.
    test.add("late", Execution::async, [opened](Invocation&) {
      opened.wait();
      return PageCallReply::success("late");
    });
    std::array<std::uint8_t, 16> key{};
    dispatcher_ = std::make_shared<Dispatcher>(DispatcherParts{
        .key = InvokeKey::from_bytes(key),
        .access = std::make_shared<AllowAll>(),
        .plugins = {test},
        .backend = &backend_,
        .diagnostics = nullptr,
    });
    transport_ = std::make_shared<IpcTransport>(dispatcher_, "main", "main");
  }

  // The world's batch message of these calls: ids, headers, body, command.
  std::vector<std::string> batch(const std::vector<std::array<std::string, 4>>& calls, std::string key = "") {
    // Four parts common to the batch come first, then four per call in one flat list, so a call is
    // found only by counting in fours.
    std::vector<std::string> parts = {"batch", key.empty() ? dispatcher_->key().text() : key, "token",
                                      "https://app.mervo.io/"};
    for (const auto& call : calls) parts.insert(parts.end(), call.begin(), call.end());
    return parts;
  }

  // Waits until the window has been given count scripts of its world.
  std::vector<std::string> world_scripts(std::size_t count) {
    // Polls for at most about five seconds and then returns what there is, so a missing script
    // fails the caller's comparison instead of hanging the test.
    for (int i = 0; i < 500 && window_->world_scripts().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return window_->world_scripts();
  }

  // Carries neither an invoke key nor callback ids: the ticket alone ties the bytes to the call
  // that waits for them.
  platform::SchemeRequest upload(std::string ticket, std::string body) {
    auto r =
        request("ipc://localhost/upload", {{"Origin", "https://app.mervo.io"}, {"Mervo-Upload", ticket}});
    r.body.assign(body.begin(), body.end());
    return r;
  }

  static std::string text_of(const platform::SchemeResponse& response) {
    return std::string(response.body.begin(), response.body.end());
  }

  // Opened with set_value, at most once per test. As a member of the derived class it is destroyed
  // before the base's dispatcher, and an abandoned promise makes its future ready, so a late
  // command does not stay blocked when a test ends early.
  std::promise<void> gate_;
};

// One answer inside a batch reply: the id to run, a NUL and the JSON text. Entries are joined by a
// further NUL.
std::string entry(std::string id, std::string value) { return id + std::string(1, '\0') + value; }

// Each call of a batch is answered once: those ready at once in the reply,
// in the order they were ready, a later one on its own; one that cannot be
// read fails alone, and one without readable ids is dropped.
TEST_F(BatchTransportTest, ReadyAnswersReturnTogetherAndLaterOnesFollowOnTheirOwn) {
  // Successes answer under the first id and failures under the second: "1 2" comes back as 1, the
  // broken body of "3 4" as 4. The late call is absent from the reply, and "x 8" is dropped
  // although its second id could be read.
  const std::string reply = post(batch({
      {"1 2", "{}", "{\"a\":1}", "plugin:test|echo"},
      {"3 4", "{}", "{", "plugin:test|echo"},
      {"5 6", "{}", "{}", "plugin:test|late"},
      {"x 8", "{}", "{}", "plugin:test|echo"},
      {"9 10", "{}", "{}", "plugin:nope|echo"},
      {"11 12", "{}", "{}", "plugin:test|bytes"},
      {"13 14", "[", "{}", "plugin:test|echo"},
  }));
  const std::string nul(1, '\0');
  // A held result is listed under its callback id 11, but its text also names the error id 12
  // after the H.
  const std::size_t held = reply.rfind(nul + "11" + nul + "H12 ");
  ASSERT_NE(held, std::string::npos) << reply;
  EXPECT_EQ(reply.substr(0, held), entry("1", "{\"a\":1}") + nul +
                                       entry("4", "\"malformed ipc message body: expected JSON text\"") +
                                       nul + entry("10", "\"plugin nope not found\""));
  EXPECT_EQ(reply.substr(reply.find(nul + "14" + nul)),
            nul + entry("14", "\"malformed ipc message headers: expected JSON text\""));
  // The held bytes, named by data id and capability.
  std::istringstream held_entry(reply.substr(held + 8));
  std::string data_id, capability;
  held_entry >> data_id >> capability;
  // A NUL is not white space to the stream, so the last word runs on into the next entry and has
  // to be cut.
  capability = capability.substr(0, capability.find('\0'));
  EXPECT_EQ(capability.size(), 32u);
  auto taken = dispatcher_->channel_data()->take_by_capability(capability, "main");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->bytes(), (Bytes{1, 2, 3}));

  // Must be checked before the gate opens: until then the late call can have produced no script.
  EXPECT_TRUE(window_->world_scripts().empty());
  gate_.set_value();
  // The entry is itself JSON text placed in a script string, hence the doubly escaped quotes
  // around late.
  EXPECT_EQ(world_scripts(1),
            std::vector<std::string>{"window.__MERVO_IPC__.answer(\"token\", \"5\\u0000\\\"late\\\"\")"});

  EXPECT_EQ(post(batch({{"1 2", "{}", "{}", "plugin:test|echo"}}, "forged-key-000000000")), "(none)");
  // The key is right but the address part is absent, and with no calls there is no id to report an
  // error to.
  EXPECT_EQ(post({"batch", dispatcher_->key().text(), "token"}), "(none)");
}

TEST_F(BatchTransportTest, ABatchAnswersAtMostItsLimitOfCalls) {
  std::vector<std::array<std::string, 4>> calls;
  // The <= makes one call more than the limit. Numbers 0 to 1023 are answered and number 1024
  // fails under its error id; all calls share the error id 9999, which no callback id uses.
  for (std::size_t i = 0; i <= wire::kMaxBatchCalls; ++i) {
    calls.push_back({std::to_string(i) + " 9999", "{}", "1", "plugin:test|echo"});
  }
  const std::string reply = post(batch(calls));
  const std::string nul(1, '\0');
  EXPECT_TRUE(reply.starts_with(entry("0", "1") + nul + entry("1", "1")));
  EXPECT_TRUE(reply.ends_with(nul + entry("1023", "1") + nul +
                              entry("9999", "\"malformed ipc batch: more than 1024 calls\"")))
      << reply.substr(reply.size() - 80);
}

// A bytes call waits for its bytes under a ticket; the page's upload of
// them, from the top frame, is answered like a call; a ticket is good once.
TEST_F(BatchTransportTest, BytesCallsWaitForTheirUploadUnderATicket) {
  const std::string reply = post({"bytes", dispatcher_->key().text(), "token", "https://app.mervo.io/", "1 2",
                                  "{}", "", "plugin:test|echo"});
  // The letter U and a ticket of 32 characters.
  ASSERT_EQ(reply.size(), 33u) << reply;
  ASSERT_EQ(reply[0], 'U');
  const std::string ticket = reply.substr(1);
  EXPECT_EQ(dispatcher_->uploads()->size(), 1u);

  std::vector<platform::SchemeResponse> responses;
  auto collect = [&](platform::SchemeResponse r) { responses.push_back(std::move(r)); };
  auto framed = upload(ticket, "abc");
  framed.top_frame_url = "https://docs.mervo.io/";
  transport_->handle_request(framed, collect);
  auto without_origin = upload(ticket, "abc");
  // upload() puts Origin first in the list, so this removes that header and leaves the ticket.
  without_origin.headers.erase(without_origin.headers.begin());
  transport_->handle_request(without_origin, collect);
  // Changes only the first character, giving a ticket of the right length that was never issued.
  const std::string other_ticket = (ticket[0] == '0' ? "1" : "0") + ticket.substr(1);
  transport_->handle_request(upload(other_ticket, "abc"), collect);
  auto elsewhere = upload(ticket, "abc");
  elsewhere.webview_label = "other";
  transport_->handle_request(elsewhere, collect);
  // The four refused attempts before this one must not use up the ticket; this upload succeeds and
  // the repeat after it finds nothing.
  transport_->handle_request(upload(ticket, "abc"), collect);
  transport_->handle_request(upload(ticket, "abc"), collect);
  ASSERT_EQ(responses.size(), 6u);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(responses[i].status, 403);
    EXPECT_EQ(text_of(responses[i]), "ipc calls are accepted from the top frame only");
  }
  // An unknown ticket, one used from another web view and one already spent get the same answer,
  // so the caller cannot tell them apart.
  for (std::size_t i : {2u, 3u, 5u}) {
    EXPECT_EQ(responses[i].status, 404);
    EXPECT_EQ(text_of(responses[i]), "ipc upload not found");
  }
  EXPECT_EQ(responses[4].status, 200);
  // The echo command received bytes and returned bytes, hence this type and not JSON.
  EXPECT_EQ(*header(responses[4], "Content-Type"), "application/octet-stream");
  EXPECT_EQ(*header(responses[4], "Access-Control-Allow-Origin"), "https://app.mervo.io");
  EXPECT_EQ(text_of(responses[4]), "abc");
  EXPECT_EQ(dispatcher_->uploads()->size(), 0u);

  // Malformed, it fails at once; forged, it is dropped.
  EXPECT_EQ(post({"bytes", dispatcher_->key().text(), "token", "https://app.mervo.io/", "1", "{}", "", "x"}),
            "E\"malformed callback ids in the ipc message\"");
  EXPECT_EQ(post({"bytes", "forged-key-000000000", "token", "https://app.mervo.io/", "1 2", "{}", "", "x"}),
            "(none)");
  // When too many wait, the page is asked to send the bytes inline.
  for (std::size_t i = 0; i < PendingUploads::kCapacity; ++i) {
    // Only the first letter is compared, since the rest of the reply is the ticket. After this
    // loop the waiting calls are at capacity, so the next one gets "I" and no ticket.
    EXPECT_EQ(post({"bytes", dispatcher_->key().text(), "token", "https://app.mervo.io/", "1 2", "{}", "",
                    "plugin:test|echo"})[0],
              'U');
  }
  EXPECT_EQ(post({"bytes", dispatcher_->key().text(), "token", "https://app.mervo.io/", "1 2", "{}", "",
                  "plugin:test|echo"}),
            "I");
  // Drops the calls still waiting for "main", which here are all of them.
  dispatcher_->uploads()->release_webview("main");
  EXPECT_EQ(dispatcher_->uploads()->size(), 0u);
}

// A bytes result of a call is held for the page, which collects it once
// with its capability, from the top frame.
TEST_F(BatchTransportTest, HeldResultsAreCollectedOnceWithTheirCapability) {
  const std::string reply = post(call("plugin:test|bytes", "{}"));
  ASSERT_EQ(reply[0], 'H') << reply;
  // For a single call the capability is what follows the first space, up to the end; no error id
  // comes before it as in a batch entry.
  const std::string capability = reply.substr(reply.find(' ') + 1);
  // These requests bring no invoke key, so it is the capability in the path that names the result.
  auto get = [&](std::string url, platform::HeaderList headers) {
    auto r = request(std::move(url), std::move(headers), "");
    r.method = "GET";
    return r;
  };
  const platform::HeaderList origin = {{"Origin", "https://app.mervo.io"}};
  std::vector<platform::SchemeResponse> responses;
  auto collect = [&](platform::SchemeResponse r) { responses.push_back(std::move(r)); };
  transport_->handle_request(get("ipc://localhost/held/" + capability, {}), collect);
  auto framed = get("ipc://localhost/held/" + capability, origin);
  framed.top_frame_url = "https://docs.mervo.io/";
  transport_->handle_request(framed, collect);
  // The two attempts before, one without Origin and one from an embedded frame, were refused
  // without consuming the result, so this one still gets it and the repeat does not.
  transport_->handle_request(get("ipc://localhost/held/" + capability, origin), collect);
  transport_->handle_request(get("ipc://localhost/held/" + capability, origin), collect);
  // A GET on a command's path does not run the command; it ends in 404.
  transport_->handle_request(get("ipc://localhost/plugin%3Atest%7Cbytes", origin), collect);
  ASSERT_EQ(responses.size(), 5u);
  EXPECT_EQ(responses[0].status, 403);
  EXPECT_EQ(responses[1].status, 403);
  EXPECT_EQ(responses[2].status, 200);
  EXPECT_EQ(responses[2].body, (Bytes{1, 2, 3}));
  EXPECT_EQ(*header(responses[2], "Mervo-Response"), "ok");
  EXPECT_EQ(responses[3].status, 404);
  EXPECT_EQ(text_of(responses[3]), "data not found");
  // Even this failure is marked in Mervo-Response, as a failed call would be.
  EXPECT_EQ(*header(responses[3], "Mervo-Response"), "error");
  EXPECT_EQ(responses[4].status, 404);
}

}  // namespace
}  // namespace mervo::bridge
