// The shell's start-up for the bridge's end-to-end tests: as the harness's
// test host (network through the harness proxy, its test certificate
// trusted: testing_backend.h), plus a test-only plugin "bridge_test",
// registered after the shell's own and granted to the same pages as the
// application group. The shipped program has neither.
//
//   mervo_bridge_test_host --proxy http://127.0.0.1:PORT
//       [--certificate cert.pem] [--certificate-host HOST]...
//
// Commands of "plugin:bridge_test|":
//   echo      answers its payload (JSON or bytes) unchanged
//   size      answers the byte length of its bytes payload
//   require   answers its required text argument `value`
//   grants    answers the page patterns of the grants that admitted it
//   (page script) on the shell's local page, keeps the page where it is,
//             makes the calls that the page names in its address
//             fragment and reports their outcomes to the harness
//   stream    sends `count` messages of about `size` bytes on the channel
//             `onMessage` (bytes when `bytes` is true), then drops it; waits
//             `delay` ms first when given
//   delay     answers `ms` after `ms` milliseconds
//   page      answers the page address that the call was credited to
//   key       answers the invoke key that the call carried (the shell's own,
//             or the call would not have arrived), for tests that hand it
//             to a frame
//
//   --reject-world-messages N   the engine refuses the first N messages to
//                               the transport's message handler

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/shell_context.h"
#include "lib/startup.h"
#include "testing_backend.h"

namespace {

using mervo::bridge::Bytes;
using mervo::bridge::Execution;
using mervo::bridge::Invocation;
using mervo::bridge::Json;
using mervo::bridge::PageCallReply;

// The shell's local page forwards at once; this keeps it in place (its
// parser-inserted scripts are disarmed before they run) so that the test
// can see what the local origin may call.
constexpr const char* kLocalPageProbe = R"JS(
(function () {
  if (location.protocol !== 'mervo:' || !location.hash) return;
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.tagName === 'SCRIPT') node.type = 'text/plain';
      }
    }
  }).observe(document, { childList: true, subtree: true });
  const commands = JSON.parse(decodeURIComponent(location.hash.slice(1)));
  (async () => {
    const outcomes = {};
    for (const command of commands) {
      outcomes[command] = await Promise.race([
        window.__MERVO_BRIDGE__.invoke(command).then((value) => ({ ok: value }), (error) => ({ error })),
        new Promise((resolve) => setTimeout(() => resolve('no reply'), 5000)),
      ]);
    }
    fetch('https://app.mervo.io/__report', { method: 'POST', mode: 'no-cors',
                                             body: JSON.stringify({ page: location.href, outcomes }) });
  })();
})();
)JS";

mervo::bridge::Plugin make_test_plugin() {
  mervo::bridge::Plugin plugin("bridge_test", kLocalPageProbe);
  plugin.add("echo", Execution::sync, [](Invocation& invocation) {
    if (const auto* bytes = std::get_if<Bytes>(&invocation.call().body)) {
      return PageCallReply::success_bytes(*bytes);
    }
    return PageCallReply::success(std::get<Json>(invocation.call().body));
  });
  plugin.add("size", Execution::sync, [](Invocation& invocation) {
    const auto* bytes = std::get_if<Bytes>(&invocation.call().body);
    if (bytes == nullptr) return PageCallReply::failure("size expects a bytes payload");
    return PageCallReply::success(bytes->size());
  });
  plugin.add("require", Execution::sync, [](Invocation& invocation) {
    auto value = invocation.arguments().required<std::string>("value");
    if (!value) return PageCallReply::failure(value.error().message);
    return PageCallReply::success(*value);
  });
  plugin.add("grants", Execution::sync, [](Invocation& invocation) {
    Json patterns = Json::array();
    if (invocation.grants()) {
      for (const auto& grant : *invocation.grants()) {
        const auto* remote = std::get_if<mervo::permissions::RemoteContext>(&grant.context);
        patterns.push_back(remote != nullptr ? Json(remote->pattern_text) : Json("local"));
      }
    }
    return PageCallReply::success(patterns);
  });
  plugin.add("stream", Execution::async, [](Invocation& invocation) {
    auto arguments = invocation.arguments();
    auto count = arguments.required<std::uint32_t>("count");
    if (!count) return PageCallReply::failure(count.error().message);
    auto size = arguments.optional<std::uint32_t>("size");
    if (!size) return PageCallReply::failure(size.error().message);
    auto bytes = arguments.optional<bool>("bytes");
    if (!bytes) return PageCallReply::failure(bytes.error().message);
    auto channel = invocation.channel("onMessage");
    if (!channel) return PageCallReply::failure(channel.error().message);
    auto delay = arguments.optional<std::uint32_t>("delay");
    if (!delay) return PageCallReply::failure(delay.error().message);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay->value_or(0)));
    const std::uint32_t length = size->value_or(0);
    for (std::uint32_t i = 0; i < *count; ++i) {
      if (bytes->value_or(false)) {
        // Byte j is (i + j) % 256: whole periods copied in, each byte
        // written once, as a program that makes its bytes would.
        std::array<std::uint8_t, 65536> period;
        for (std::size_t j = 0; j < period.size(); ++j) period[j] = static_cast<std::uint8_t>((i + j) % 256);
        Bytes message;
        message.reserve(length);
        while (message.size() < length) {
          const std::size_t piece = std::min<std::size_t>(period.size(), length - message.size());
          message.insert(message.end(), period.begin(), period.begin() + static_cast<std::ptrdiff_t>(piece));
        }
        channel->send_bytes(std::move(message));
      } else {
        std::string text(length, ' ');
        for (std::uint32_t j = 0; j < length; ++j) text[j] = static_cast<char>('a' + (i + j) % 26);
        channel->send(Json{{"n", i}, {"text", text}});
      }
    }
    return PageCallReply::success(nullptr);
  });
  plugin.add("delay", Execution::async, [](Invocation& invocation) {
    auto ms = invocation.arguments().required<std::uint32_t>("ms");
    if (!ms) return PageCallReply::failure(ms.error().message);
    std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    return PageCallReply::success(*ms);
  });
  plugin.add("page", Execution::sync,
             [](Invocation& invocation) { return PageCallReply::success(invocation.call().page_url); });
  plugin.add("key", Execution::sync,
             [](Invocation& invocation) { return PageCallReply::success(invocation.call().invoke_key); });
  return plugin;
}

// The shipped context, with the test commands granted wherever
// "plugin:app|name" is.
mervo::Result<mervo::config::ShellContext> build_test_context() {
  auto context = mervo::config::build_shell_context();
  if (!context) return context;
  const auto& table = context->permissions;
  auto allowed = table.allowed_commands();
  const auto& grants = allowed.at("plugin:app|name");
  for (const char* command : {"echo", "size", "grants", "require", "stream", "delay", "page", "key"}) {
    allowed.emplace(std::string("plugin:bridge_test|") + command, grants);
  }
  context->permissions = mervo::permissions::PermissionTable(
      std::move(allowed), table.denied_commands(), table.command_scopes(), table.global_scopes(),
      table.app_commands_need_grant(), table.catalogue());
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  mervo::testing::TestBackendOptions backend;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bridge test host: %s needs a value\n", argument.c_str());
      return 2;
    }
    std::string value = argv[++i];
    if (argument == "--proxy") {
      backend.proxy_uri = value;
    } else if (argument == "--certificate") {
      backend.certificate_pem_path = value;
    } else if (argument == "--certificate-host") {
      backend.certificate_hosts.push_back(value);
    } else if (argument == "--reject-world-messages") {
      backend.refused_world_messages = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "bridge test host: unknown argument %s\n", argument.c_str());
      return 2;
    }
  }
  mervo::desktop::StartupDependencies dependencies = mervo::desktop::shipped_dependencies();
  dependencies.build_context = build_test_context;
  dependencies.make_backend = [backend] { return mervo::testing::make_test_backend(backend); };
  dependencies.extra_plugins.push_back(make_test_plugin());
  mervo::desktop::start_up(std::move(dependencies));
  return 0;
}
