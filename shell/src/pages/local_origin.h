#pragma once
// The shell's private origin, mervo://localhost/, which serves the embedded
// pages to any web view that is sent there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "pages/embedded_page_store.h"
#include "platform/backend.h"

namespace mervo::pages {

inline constexpr std::string_view kLocalOriginScheme = "mervo";
// Scheme, "://" and host: the prefix a request address must begin with.
inline constexpr std::string_view kLocalOrigin = "mervo://localhost";

struct LocalPage {
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// Maps a request path to a page: the path itself, then with ".html", then
// with "/index.html", then "/index.html". Fails with
// "asset not found: " + the cleaned path when nothing matches.
Result<LocalPage> resolve_local_page(const EmbeddedPageStore& store, std::string_view path);

// Answers one request to the local origin. Every answer carries
// Access-Control-Allow-Origin set to window_origin, the origin of the
// address the requesting web view was first opened on.
platform::SchemeResponse answer_local_request(const EmbeddedPageStore& store,
                                              const platform::SchemeRequest& request,
                                              std::string_view window_origin);

// The origin a web view's local responses name: scheme, "://", host and
// ":" + port when the address gives a non-default port, of the address the
// web view was first opened on. Empty when that address has no host (or does
// not parse), which no requesting page's origin can match.
std::string window_origin_of(std::string_view first_address);

// The scheme handler a web view registers for kLocalOriginScheme. It keeps
// its own copy of the store, so it outlives whatever built it.
platform::SchemeHandler make_local_origin_handler(EmbeddedPageStore store, std::string window_origin);

}  // namespace mervo::pages
