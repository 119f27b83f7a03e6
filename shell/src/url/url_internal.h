#pragma once
// Parser entry points shared inside the url module: the basic URL parser with
// a state override, as the URL setters and the URL Pattern canonicalisers use
// it. Not part of the module's public surface.

#include <string>
#include <string_view>

#include "common/result.h"
#include "url/url.h"

namespace mervo::url {

// WHATWG URL Standard section concept-basic-url-parser (the states)
enum class ParserState {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Record access for the URL setters and the pattern canonicalisers.
struct UrlAccess {
  // Runs the basic URL parser over `url` starting in `state_override`.
  static Status parse_with_override(std::string_view input, Url& url, ParserState state_override);
  // WHATWG URL Standard section set-the-username
  static void set_username(Url& url, std::string_view username);
  // WHATWG URL Standard section set-the-password
  static void set_password(Url& url, std::string_view password);
  static void set_scheme(Url& url, std::string_view scheme);
  // Component text without copies, for matching.
  static std::string_view username_view(const Url& url) { return url.username_; }
  static std::string_view password_view(const Url& url) { return url.password_; }
  static std::string_view hostname_view(const Url& url) {
    return url.host_kind_ == HostKind::kNone ? std::string_view() : std::string_view(url.host_);
  }
  static void set_opaque_empty_path(Url& url);
  static void set_query(Url& url, std::optional<std::string> query);
  static void set_fragment(Url& url, std::optional<std::string> fragment);
};

enum class PercentEncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo, kComponent };

// WHATWG URL Standard section string-utf-8-percent-encode
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set);

}  // namespace mervo::url
