/*
 * Parses version text strictly, writes it back as text and orders two versions. The parser cuts
 * the text into core, pre-release and build sections before it reads any of them, then passes the
 * pieces to two helper parsers, which stop at the first broken rule with an error that quotes the
 * whole text. Comparison relies on what parsing has established, above all that numeric
 * pre-release identifiers carry no leading zeros, so a version filled in by hand must keep that
 * rule too.
 */
#include "config/semantic_version.h"

#include <algorithm>
#include <limits>

#include "common/text_decoding.h"

namespace mervo::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_identifier_character(char c) { return is_digit(c) || is_letter(c) || c == '-'; }
// True for an empty string as well, so both parsers below refuse empty parts before they ask.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

Error invalid(std::string_view text, std::string_view reason) {
  return make_error("invalid semantic version \"" + std::string(text) + "\": " + std::string(reason));
}

// <numeric identifier> ::= "0" | <positive digit> | <positive digit> <digits>
Result<std::uint64_t> parse_numeric_identifier(std::string_view part, std::string_view text,
                                               std::string_view what) {
  if (part.empty()) return invalid(text, std::string(what) + " is empty");
  if (!all_digits(part)) return invalid(text, std::string(what) + " is not a number");
  if (part.size() > 1 && part.front() == '0') {
    return invalid(text, std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  for (char c : part) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. The largest
    // value is 18446744073709551615: with 1844674407370955161 read so far, a next digit 5 gives
    // the limit 1844674407370955161 and passes, while 6 gives 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return invalid(text, std::string(what) + " is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// <dot-separated pre-release identifiers> / <dot-separated build identifiers>
Result<std::vector<std::string>> parse_identifiers(std::string_view section, std::string_view text,
                                                   bool numeric_without_leading_zero, std::string_view what) {
  std::vector<std::string> identifiers;
  for (std::string_view part : text::split(section, '.')) {
    if (part.empty()) return invalid(text, std::string(what) + " has an empty identifier");
    if (!std::all_of(part.begin(), part.end(), is_identifier_character)) {
      return invalid(text, std::string(what) + " identifier \"" + std::string(part) +
                               "\" has a character outside [0-9A-Za-z-]");
    }
    // Build identifiers may be all digits with leading zeros; pre-release
    // numeric identifiers may not.
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0') {
      return invalid(text,
                     std::string(what) + " identifier \"" + std::string(part) + "\" has a leading zero");
    }
    // Copies the part out of the caller's text, so the identifiers stay valid after that text is
    // gone.
    identifiers.emplace_back(part);
  }
  return identifiers;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build_metadata.empty()) out += "+" + join(build_metadata);
  return out;
}

// Semantic Versioning 2.0.0, rule 11
std::weak_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  // 11.2: major, minor, patch compared numerically.
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  // Reached only when the majors are equal. Numbers are compared, not text, so 1.9.0 comes before
  // 1.10.0.
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  // 11.3: a pre-release version has lower precedence than the normal version.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // false orders before true, so the side that has identifiers comes out lower: 1.0.0-alpha
    // against 1.0.0 compares false with true and gives less. Two normal versions give equivalent
    // here.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  // 11.4: identifier by identifier.
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  // The first pair that differs decides. For alpha.1 against alpha.beta the first pair is equal,
  // then 1 is numeric and beta is not, so the result is less.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    bool x_numeric = all_digits(x);
    bool y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // 11.4.1: numerically; without leading zeros, length orders first.
      if (auto c = x.size() <=> y.size(); std::is_neq(c)) return c;
      // At equal length, digit order is numeric order, so no conversion to an integer is needed: 9
      // against 10 is settled by size, 10 against 12 here.
      if (auto c = x.compare(y) <=> 0; std::is_neq(c)) return c;
    } else if (x_numeric != y_numeric) {
      // 11.4.3: numeric identifiers have lower precedence.
      return x_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; std::is_neq(c)) {
      // 11.4.2: lexically in ASCII sort order.
      return c;
    }
  }
  // 11.4.4: a larger set of identifiers has higher precedence.
  return a.pre_release.size() <=> b.pre_release.size();
}

// the Semantic Versioning 2.0.0 grammar (Backus-Naur form)
Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;

  // <valid semver> ::= <version core> ["-" <pre-release>] ["+" <build>]
  std::string_view build;
  // Records that the sign was present, which the view alone cannot tell when nothing follows it.
  bool has_build = false;
  // The build section has to come off first because it may contain hyphens: 1.0.0+a-b has no
  // pre-release, yet a search for the hyphen first would find one.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_release;
  bool has_pre_release = false;
  // The first hyphen ends the core and later ones belong to identifiers, so 1.0.0-rc-1.2 gives the
  // core 1.0.0 and the identifiers rc-1 and 2.
  if (std::size_t hyphen = rest.find('-'); hyphen != std::string_view::npos) {
    pre_release = rest.substr(hyphen + 1);
    rest = rest.substr(0, hyphen);
    has_pre_release = true;
  }

  // <version core> ::= <major> "." <minor> "." <patch>
  std::vector<std::string_view> core = text::split(rest, '.');
  if (core.size() != 3) return invalid(text, "expected major.minor.patch");
  auto major = parse_numeric_identifier(core[0], text, "major version");
  if (!major) return major.error();
  auto minor = parse_numeric_identifier(core[1], text, "minor version");
  if (!minor) return minor.error();
  auto patch = parse_numeric_identifier(core[2], text, "patch version");
  if (!patch) return patch.error();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  if (has_pre_release) {
    auto identifiers = parse_identifiers(pre_release, text, true, "pre-release");
    if (!identifiers) return identifiers.error();
    version.pre_release = std::move(*identifiers);
  }
  if (has_build) {
    // Leading zeros are allowed here, so 1.0.0+001 parses while 1.0.0-001 fails.
    auto identifiers = parse_identifiers(build, text, false, "build metadata");
    if (!identifiers) return identifiers.error();
    version.build_metadata = std::move(*identifiers);
  }
  return version;
}

}  // namespace mervo::config
