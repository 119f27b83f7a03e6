#pragma once
// URL parsing and serialisation following the WHATWG URL standard
// (https://url.spec.whatwg.org/).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mervo::url {

class Url {
 public:
  // Serialisations as the standard's URL API getters give them.
  std::string href() const;
  std::string origin() const;    // "null" for opaque origins
  std::string protocol() const;  // scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname plus ":" port when a port is set
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;    // "" or "?" + query
  std::string hash() const;      // "" or "#" + fragment

  const std::string& scheme() const;  // without ":"
  bool is_special() const;
  // ...the implementation adds its internal record here.
};

// The basic URL parser: parses input against an optional base.
// A failure carries the standard's validation reason.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace mervo::url
