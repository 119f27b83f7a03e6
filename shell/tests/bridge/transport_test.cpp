#include "bridge/transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "bridge/commands/builtin_plugins.h"
#include "fake_backend.h"

namespace mervo::bridge {
namespace {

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
  return r;
}

TEST(IpcRequest, ReadsTheCallOrSaysWhatIsWrong) {
  const platform::HeaderList good = {{"Origin", "https://app.mervo.io"},
                                     {"Mervo-Callback", "1"},
                                     {"mervo-error", "4294967295"},
                                     {"Mervo-Invoke-Key", "k"},
                                     {"Content-Type", "application/json"},
                                     {"X-Page", "v"}};
  auto call = read_ipc_request(request("ipc://localhost/plugin%3Aapp%7Cname", good, "{\"a\":1}"));
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->callback, 1u);
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(call->invoke_key, "k");
  EXPECT_EQ(call->page_url, "https://app.mervo.io");
  EXPECT_EQ(std::get<Json>(call->body), (Json{{"a", 1}}));
  EXPECT_EQ(*find_header(call->headers, "x-page"), "v");

  auto bytes = good;
  bytes[4].second = "application/octet-stream";
  EXPECT_EQ(std::get<Bytes>(read_ipc_request(request("ipc://localhost/x", bytes, "ab"))->body), (Bytes{'a', 'b'}));
  EXPECT_EQ(std::get<Json>(read_ipc_request(request("ipc://localhost/x", good, ""))->body), Json::object());

  auto without = [&](const char* name) {
    platform::HeaderList headers;
    for (const auto& header : good) {
      if (header.first != name) headers.push_back(header);
    }
    return headers;
  };
  auto with = [&](const char* name, const char* value) {
    auto headers = good;
    for (auto& header : headers) {
      if (header.first == name) header.second = value;
    }
    return headers;
  };
  struct Case {
    platform::SchemeRequest request;
    const char* message;
  };
  const Case cases[] = {
      {request("https://localhost/x", good), "malformed ipc address: expected ipc://localhost/ followed by the command"},
      {request("ipc://other/x", good), "malformed ipc address: expected ipc://localhost/ followed by the command"},
      {request("ipc://localhost/x", without("Origin")), "missing Origin header"},
      {request("ipc://localhost/x", with("Origin", "")), "missing Origin header"},
      {request("ipc://localhost/x", without("Mervo-Callback")), "missing Mervo-Callback header"},
      {request("ipc://localhost/x", with("Mervo-Callback", "-1")),
       "malformed Mervo-Callback header: expected an unsigned 32-bit number"},
      {request("ipc://localhost/x", with("Mervo-Callback", "4294967296")),
       "malformed Mervo-Callback header: expected an unsigned 32-bit number"},
      {request("ipc://localhost/x", without("mervo-error")), "missing Mervo-Error header"},
      {request("ipc://localhost/x", good, "{"), "malformed ipc request body: expected JSON text"},
  };
  for (const Case& c : cases) {
    auto failed = read_ipc_request(c.request);
    ASSERT_FALSE(failed.ok()) << c.message;
    EXPECT_EQ(failed.error().message, c.message);
  }
  EXPECT_EQ(*command_from_ipc_url("ipc://localhost/a%7Cb%ZZ%4"), "a|b%ZZ%4");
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

  platform::HeaderList headers(std::string key) {
    return {{"Origin", "https://app.mervo.io"}, {"Mervo-Callback", "10"}, {"Mervo-Error", "11"},
            {"Mervo-Invoke-Key", std::move(key)}};
  }

  testing::FakeBackend backend_;
  std::shared_ptr<testing::FakeWindow> window_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<IpcTransport> transport_;
};

const std::string* header(const platform::SchemeResponse& response, std::string_view name) {
  return find_header(response.headers, name);
}

TEST_F(TransportTest, AnswersWithCorsHeadersAndTheOutcome) {
  std::vector<platform::SchemeResponse> responses;
  auto collect = [&](platform::SchemeResponse r) { responses.push_back(std::move(r)); };
  transport_->handle_request(request("ipc://localhost/plugin%3Aapp%7Cname", headers(dispatcher_->key().text())),
                             collect);
  transport_->handle_request(request("ipc://localhost/plugin%3Atray%7Cnew", headers(dispatcher_->key().text())),
                             collect);
  platform::SchemeRequest preflight = request("ipc://localhost/x", {{"Origin", "https://app.mervo.io"},
                                                                     {"Access-Control-Request-Headers", "mervo-callback,x-a"}});
  preflight.method = "OPTIONS";
  transport_->handle_request(preflight, collect);
  transport_->handle_request(
      request("ipc://localhost/x", {{"Origin", "https://app.mervo.io"}, {"Mervo-Invoke-Key", dispatcher_->key().text()}}),
      collect);
  // Without the key even a malformed request learns nothing.
  transport_->handle_request(request("ipc://localhost/x", {{"Origin", "https://app.mervo.io"}}), collect);
  EXPECT_EQ(transport_->held_requests(), 1u);

  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(*header(responses[0], "Mervo-Response"), "ok");
  EXPECT_EQ(*header(responses[0], "Content-Type"), "application/json");
  EXPECT_EQ(*header(responses[0], "Access-Control-Allow-Origin"), "https://app.mervo.io");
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
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(transport_->held_requests(), IpcTransport::kMaxHeldRequests);
  platform::SchemeResponse released;
  transport_->handle_request(request("ipc://localhost/plugin%3Aapp%7Cname", headers("forged")),
                             [&](platform::SchemeResponse) { ++answered; });
  EXPECT_EQ(answered, 1);  // the oldest, let go without CORS headers: a network error to the page
  EXPECT_EQ(transport_->held_requests(), IpcTransport::kMaxHeldRequests);
}

TEST_F(TransportTest, MessageChannelRepliesByRunCallback) {
  const std::string key = dispatcher_->key().text();
  auto post = [&](Json message) {
    transport_->handle_message({message.dump(), "https://app.mervo.io/page", "main"});
  };
  post({{"cmd", "plugin:app|identifier"}, {"callback", 3}, {"error", 4}, {"payload", Json::object()}, {"invokeKey", key}});
  post({{"cmd", "plugin:nope|x"}, {"callback", 5}, {"error", 6}, {"invokeKey", key}});
  post({{"cmd", "plugin:window|start_dragging"}, {"callback", 7}, {"error", 8}, {"payload", {1, 2}}, {"raw", true},
        {"invokeKey", key}});
  post({{"cmd", "plugin:app|name"}, {"callback", 9}, {"error", 10}, {"invokeKey", "forged"}});
  post({{"callback", 11}, {"error", 12}, {"invokeKey", key}});  // no cmd
  post({{"cmd", "plugin:app|name"}, {"callback", "x"}, {"error", 14}, {"invokeKey", key}});
  transport_->handle_message({"not json", "https://app.mervo.io/", "main"});

  auto scripts = window_->scripts();
  for (int i = 0; i < 50 && scripts.size() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    scripts = window_->scripts();
  }
  std::sort(scripts.begin(), scripts.end());
  const std::vector<std::string> expected = {
      "window.__MERVO_BRIDGE__.runCallback(12, \"missing cmd in the ipc message\")",
      "window.__MERVO_BRIDGE__.runCallback(14, \"missing or malformed callback in the ipc message\")",
      "window.__MERVO_BRIDGE__.runCallback(3, \"io.mervo.desktop\")",
      "window.__MERVO_BRIDGE__.runCallback(6, \"plugin nope not found\")",
      "window.__MERVO_BRIDGE__.runCallback(8, \"invalid args `label` for command `start_dragging`: command "
      "start_dragging expected a value for key label but the IPC call used a bytes payload\")",
  };
  EXPECT_EQ(scripts, expected);
}

TEST(ReplyScript, BytesBecomeAnArrayBuffer) {
  PageCall call;
  call.callback = 1;
  call.error = 2;
  EXPECT_EQ(reply_script(call, PageCallReply::success_bytes({0, 255})),
            "window.__MERVO_BRIDGE__.runCallback(1, new Uint8Array([0,255]).buffer)");
  EXPECT_EQ(reply_script(call, PageCallReply::failure_value(Json{{"code", 1}})),
            "window.__MERVO_BRIDGE__.runCallback(2, {\"code\":1})");
}

}  // namespace
}  // namespace mervo::bridge
