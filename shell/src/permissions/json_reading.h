#pragma once
// JSON helpers private to the permissions module: the library's exceptions
// stop here and become error values.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "permissions/scope_value.h"

namespace mervo::permissions {

inline Result<nlohmann::json> parse_json(std::string_view text, std::string_view source_name) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string(source_name) + " is not valid JSON: " + e.what());
  }
}

Result<ScopeValue> scope_value_from_json(const nlohmann::json& node);

}  // namespace mervo::permissions
