// Feeds arbitrary page input through the bridge's scheme path: as an ipc
// request (first line the address, the rest the body) and as a channel id;
// every readable call is then dispatched with the right key against the
// real permission table and the built-in plugins. Nothing may crash, and
// every dispatched call is answered exactly once.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/dispatcher.h"
#include "bridge/table_access.h"
#include "bridge/wire.h"
#include "common/build_settings.h"

namespace {

using namespace mervo::bridge;

Dispatcher& dispatcher() {
  static const mervo::permissions::PermissionTable table =
      mervo::permissions::build_permission_table().value();
  static Dispatcher shared(DispatcherParts{
      .key = InvokeKey::from_bytes({}),
      .access = std::make_shared<TableAccessPolicy>(table),
      .plugins = builtin_plugins({"Mervo", std::string(mervo::kShellVersion), "io.mervo.desktop"}),
      .async_workers = 1,
      .diagnostics = nullptr,
  });
  return shared;
}

void dispatch_once(PageCall call) {
  call.invoke_key = dispatcher().key().text();
  call.window_label = "main";
  call.webview_label = "main";
  // Synchronous commands answer before dispatch returns; the fuzzed
  // commands that reach an asynchronous one answer on the worker.
  auto answers = std::make_shared<std::atomic<int>>(0);
  dispatcher().dispatch(std::move(call), [answers](PageCallReply) {
    if (answers->fetch_add(1) != 0) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto line_end = text.find('\n');
  mervo::platform::SchemeRequest request;
  request.method = "POST";
  request.url = std::string(text.substr(0, line_end));
  request.headers = {{"Origin", "https://app.mervo.io"},
                     {"Mervo-Callback", "1"},
                     {"Mervo-Error", "2"},
                     {"Content-Type", size % 2 == 0 ? "application/json" : "application/octet-stream"}};
  if (line_end != std::string_view::npos) request.body.assign(data + line_end + 1, data + size);
  if (auto call = wire::decode_scheme_request(request)) dispatch_once(std::move(*call));

  (void)parse_channel_id(text);
  return 0;
}
