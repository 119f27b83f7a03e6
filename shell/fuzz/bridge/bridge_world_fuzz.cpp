// Feeds arbitrary input to the transport as the messages of its script
// world, the live path of page calls: the joined text split into its parts,
// the call decoded, the calls of a batch read one by one, and the text
// posted to the global `ipc` object read. Each input goes in as a whole
// message, as the call text of a call, of a bytes call and as the calls of
// a batch, each carrying the right key, and as a text of the global `ipc`
// object; when that text is a JSON object, once more with the right key in
// it. Nothing may crash, and every message is answered at most once.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/pending_uploads.h"
#include "bridge/table_access.h"
#include "bridge/transport.h"
#include "bridge/wire.h"
#include "common/build_settings.h"

namespace {

using namespace mervo::bridge;

const std::shared_ptr<Dispatcher>& dispatcher() {
  static const mervo::permissions::PermissionTable table =
      mervo::permissions::build_permission_table().value();
  static const std::shared_ptr<Dispatcher> shared = std::make_shared<Dispatcher>(DispatcherParts{
      .key = InvokeKey::from_bytes({}),
      .access = std::make_shared<TableAccessPolicy>(table),
      .plugins = builtin_plugins({"Mervo", std::string(mervo::kShellVersion), "io.mervo.desktop"}),
      .async_workers = 1,
      .diagnostics = nullptr,
  });
  return shared;
}

IpcTransport& transport() {
  static IpcTransport shared(dispatcher(), "main", "main");
  return shared;
}

void post(std::string text) {
  mervo::platform::WorldMessage message;
  message.text = std::move(text);
  message.webview_label = "main";
  auto answers = std::make_shared<std::atomic<int>>(0);
  transport().handle_world_message(std::move(message), [answers](mervo::platform::WorldReply) {
    if (answers->fetch_add(1) != 0) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string sep(wire::kPartSeparator);
  const std::string& key = dispatcher()->key().text();

  post(std::string(text));
  // The last part takes the rest, whatever it holds.
  std::string call = std::string(wire::kCallKind) + sep + key + sep + "token" + sep +
                     "https://app.mervo.io/" + sep + std::string(text);
  if (wire::split_world_message(call).payload != text) std::abort();
  post(std::move(call));

  for (const std::string_view kind : {wire::kBatchKind, wire::kBytesCallKind}) {
    post(std::string(kind) + sep + key + sep + "token" + sep + "https://app.mervo.io/" + sep +
         std::string(text));
  }
  // Bytes calls left waiting for their bytes would fill the store.
  dispatcher()->uploads()->release_webview("main");

  post(wire::encode_world_text("token", "https://app.mervo.io/", text));
  Json message = wire::parse_ipc_text(text);
  if (message.is_object()) {
    message["invokeKey"] = key;
    post(wire::encode_world_text("token", "https://app.mervo.io/", to_json_text(message)));
  }
  return 0;
}
