// Fuzzes the URL Pattern compiler and matcher. The input is pattern text,
// optionally followed by a line feed and an address to test against it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view pattern_text = input;
  std::string_view address = "https://www.app.mervo.io/docs/a?b#c";
  if (auto newline = input.find('\n'); newline != std::string_view::npos) {
    pattern_text = input.substr(0, newline);
    address = input.substr(newline + 1);
  }
  auto url = mervo::url::parse(address);

  auto access = mervo::url::compile_access_pattern(pattern_text);
  if (access && url && access->test(*url) != access->exec(*url).has_value()) __builtin_trap();

  auto pattern = mervo::url::UrlPattern::compile(pattern_text, std::string_view("https://app.mervo.io/base/"),
                                                 {.ignore_case = size % 2 == 0});
  if (pattern) {
    // test() may answer from a glob reading; it must agree with the expression.
    if (url && pattern->test(*url) != pattern->exec(*url).has_value()) __builtin_trap();
    (void)pattern->test(mervo::url::UrlPatternInput{.url = std::string(address)});
    // The compiled pattern strings compiled again. They are not always valid
    // pattern text: the standard keeps a fixed part that canonicalisation
    // emptied, so "a*\t*?" gives "a**?", which does not parse.
    mervo::url::UrlPatternInit init{.protocol = pattern->protocol(),
                                    .username = pattern->username(),
                                    .password = pattern->password(),
                                    .hostname = pattern->hostname(),
                                    .port = pattern->port(),
                                    .pathname = pattern->pathname(),
                                    .search = pattern->search(),
                                    .hash = pattern->hash()};
    (void)mervo::url::UrlPattern::compile(init);
  }

  mervo::url::UrlPatternInit pathname_only{.pathname = std::string(pattern_text)};
  auto component = mervo::url::UrlPattern::compile(pathname_only);
  if (component)
    (void)component->test(mervo::url::UrlPatternInput{.init = {.pathname = std::string(address)}});
  return 0;
}
