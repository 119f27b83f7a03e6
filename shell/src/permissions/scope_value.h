#pragma once
// Scope values: the JSON-shaped data a permission can attach to the commands
// it grants (for example the addresses an open command may reach).

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace mervo::permissions {

struct ScopeValue;
using ScopeList = std::vector<ScopeValue>;
using ScopeMap = std::map<std::string, ScopeValue>;  // ordered by key

struct ScopeValue {
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, ScopeList, ScopeMap> value = nullptr;

  friend bool operator==(const ScopeValue&, const ScopeValue&) = default;
};

struct ScopeSet {
  ScopeList allow;
  ScopeList deny;

  friend bool operator==(const ScopeSet&, const ScopeSet&) = default;
};

}  // namespace mervo::permissions
