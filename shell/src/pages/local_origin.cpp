#include "pages/local_origin.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/text_decoding.h"
#include "pages/content_type.h"
#include "url/url.h"

namespace mervo::pages {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Result<LocalPage> resolve_local_page(const EmbeddedPageStore& store, std::string_view path) {
  // 1. One trailing "/" goes.
  if (ends_with(path, "/")) path.remove_suffix(1);
  // 2. Percent-decode; bytes that are not UTF-8 become U+FFFD.
  std::string decoded = text::decode_utf8_lossy(text::percent_decode(path));
  // 3. The empty path is the index page; otherwise drop one leading "/".
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  // 4. The lookup key.
  const std::string key = "/" + decoded;

  // 5. The fallback order.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string_view matched_key;
  for (const auto& candidate : candidates) {
    bytes = store.get(candidate);
    if (bytes) {
      matched_key = candidate;
      break;
    }
  }
  // 6.
  if (!bytes) return make_error("asset not found: " + decoded);

  // 7. HTML pages go out as UTF-8 text.
  if (ends_with(matched_key, ".html")) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::string page_text = text::decode_utf8_lossy(raw);
    bytes->assign(page_text.begin(), page_text.end());
  }

  // 8. Leading bytes first, the requested path's extension second.
  const std::string_view body(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::string content_type = local_page_content_type(body, decoded);
  return LocalPage{std::move(*bytes), std::move(content_type)};
}

platform::SchemeResponse answer_local_request(const EmbeddedPageStore& store,
                                              const platform::SchemeRequest& request,
                                              std::string_view window_origin) {
  // 1. Query and fragment play no part.
  std::string_view address = request.url;
  address = address.substr(0, address.find_first_of("?#"));
  // 2. Only addresses on the local origin carry a path.
  std::string_view path;
  if (address.starts_with(kLocalOrigin)) path = address.substr(kLocalOrigin.size());

  // 3. No extra headers are configured; no content security policy either.
  platform::SchemeResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));

  // 4-6.
  auto page = resolve_local_page(store, path);
  if (page) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", std::move(page->content_type));
    response.body = std::move(page->bytes);
  } else {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    const std::string& message = page.error().message;
    response.body.assign(message.begin(), message.end());
  }
  return response;
}

std::string window_origin_of(std::string_view first_address) {
  const auto address = url::parse(first_address);
  if (!address || !address->has_host() || address->hostname().empty()) return std::string();
  return address->scheme() + "://" + address->host();
}

platform::SchemeHandler make_local_origin_handler(EmbeddedPageStore store, std::string window_origin) {
  auto shared_store = std::make_shared<const EmbeddedPageStore>(std::move(store));
  return [shared_store, window_origin = std::move(window_origin)](const platform::SchemeRequest& request,
                                                                  const platform::SchemeResponder& respond) {
    respond(answer_local_request(*shared_store, request, window_origin));
  };
}

}  // namespace mervo::pages
