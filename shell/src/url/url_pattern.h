#pragma once
// URL Pattern following the WHATWG URL Pattern standard
// (https://urlpattern.spec.whatwg.org/). Compile once, match many times.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "url/url.h"

namespace mervo::url {

struct UrlPatternOptions {
  bool ignore_case = false;
};

// The access check's pattern reading: the constructor-string parser, then
// a missing or empty search or hash becomes "*", and a missing or empty
// pathname, or one that is exactly "/", becomes "*".
class UrlPattern;
Result<UrlPattern> compile_access_pattern(std::string_view pattern_text);

class UrlPattern {
 public:
  // test(): true when every component matches the parsed URL.
  bool test(const Url& url) const;
  // ...compile() from a constructor string or an init record, exec() with
  // groups, and the compiled component pattern strings are declared by the
  // implementation.
};

}  // namespace mervo::url
