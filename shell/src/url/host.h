#pragma once
// Host parsing and serialisation (WHATWG URL Standard section hosts-(domains-and-ip-addresses)).

#include <string>
#include <string_view>

#include "common/result.h"
#include "url/url.h"

namespace mervo::url {

struct Host {
  HostKind kind = HostKind::kNone;
  std::string serialized;  // IPv6 addresses include their brackets
};

// WHATWG URL Standard section concept-host-parser
Result<Host> parse_host(std::string_view input, bool is_opaque);

// WHATWG URL Standard section concept-domain-to-ascii (beStrict false)
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace mervo::url
