#pragma once
// URL Pattern following the WHATWG URL Pattern Standard
// (urlpattern.whatwg.org). Compile once, match many times: a
// compiled UrlPattern is immutable, cheap to copy (its compiled state is
// shared) and safe to use from several threads at once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "url/url.h"

namespace mervo::url {

struct UrlPatternOptions {
  bool ignore_case = false;
};

// WHATWG URL Pattern Standard section dictdef-urlpatterninit
// An absent member is std::nullopt; an empty one is "".
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// WHATWG URL Pattern Standard section dictdef-urlpatterncomponentresult
struct UrlPatternComponentResult {
  std::string input;
  // Group name to matched text, in the pattern's group order; std::nullopt
  // for a group that took no part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// WHATWG URL Pattern Standard section dictdef-urlpatternresult
struct UrlPatternResult {
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// What test() and exec() accept: a URL string with an optional base URL
// string, or an init record.
struct UrlPatternInput {
  std::optional<std::string> url;  // set for the string form
  std::optional<std::string> base_url;
  UrlPatternInit init;  // used when url is not set
};

// WHATWG URL Pattern Standard section constructor-string-parsing
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

// The access check's pattern reading: the constructor-string parser, then
// a missing or empty search or hash becomes "*", and a missing or empty
// pathname, or one that is exactly "/", becomes "*".
class UrlPattern;
Result<UrlPattern> compile_access_pattern(std::string_view pattern_text);

class UrlPattern {
 public:
  // WHATWG URL Pattern Standard section url-pattern-create, from a
  // constructor string with an optional base URL...
  static Result<UrlPattern> compile(std::string_view input, std::optional<std::string_view> base_url,
                                    UrlPatternOptions options = {});
  // ...or from an init record.
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  // test(): true when every component matches the parsed URL.
  bool test(const Url& url) const;
  // WHATWG URL Pattern Standard section dom-urlpattern-test: an error for
  // an init record given together with a base URL; false when there is no
  // match (including input that does not parse).
  Result<bool> test(const UrlPatternInput& input) const;
  // WHATWG URL Pattern Standard section dom-urlpattern-exec
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInput& input) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // The compiled components' pattern strings.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  struct Compiled;

 private:
  friend Result<UrlPattern> compile_access_pattern(std::string_view pattern_text);
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace mervo::url
