#pragma once
// Semantic versions as defined by Semantic Versioning 2.0.0
// (Semantic Versioning 2.0.0, semver.org).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mervo::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-", in order; empty when absent.
  std::vector<std::string> pre_release;
  // Dot-separated identifiers after "+", in order; empty when absent.
  std::vector<std::string> build_metadata;

  // The canonical text, e.g. "1.0.0-alpha.1+build.5".
  std::string to_string() const;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Precedence of Semantic Versioning 2.0.0, rule 11: build
// metadata is ignored, so two versions that differ only in it are equivalent.
std::weak_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

// Parses the full text as a <valid semver> of the grammar in
// the Semantic Versioning 2.0.0 grammar (Backus-Naur form).
// Numeric identifiers larger than 2^64-1 are rejected.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace mervo::config
