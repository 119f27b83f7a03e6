#pragma once
// Shell-style wildcard patterns for window and web view labels: "*", "?" and
// bracketed classes, matched against the whole label, case-sensitively.

#include <string>
#include <string_view>

namespace mervo::url {

bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace mervo::url
