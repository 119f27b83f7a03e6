#pragma once
// URL parsing and serialisation following the WHATWG URL Standard
// (url.whatwg.org).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mervo::url {

enum class HostKind : std::uint8_t { kNone, kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

class Url {
 public:
  // Serialisations as the standard's URL API getters give them.
  std::string href() const;
  std::string origin() const;    // "null" for opaque origins
  std::string protocol() const;  // scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname plus ":" port when a port is set
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  const std::string& scheme() const;  // without ":"
  bool is_special() const;

  // The record behind the getters.
  HostKind host_kind() const { return host_kind_; }
  bool has_host() const { return host_kind_ != HostKind::kNone; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // WHATWG URL Standard section concept-url-serializer
  std::string serialize(bool exclude_fragment = false) const;

 private:
  friend class UrlParser;
  friend struct UrlAccess;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::kNone;
  std::string host_;  // serialised host; meaningful when host_kind_ != kNone
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // one element holding the whole path when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The basic URL parser: parses input against an optional base.
// A failure carries the standard's validation reason.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// WHATWG URL Standard section component-percent-encode-set
// Percent-encodes every byte outside the component set's unencoded ones
// (ASCII letters, digits and -._~!'()*), as encodeURIComponent does, so
// that the text reads back whole from a query or fragment field.
std::string percent_encode_component(std::string_view text);

// The special schemes and their default ports ("file" has none).
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace mervo::url
