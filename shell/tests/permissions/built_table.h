#pragma once
// The program's permission table, built once for all tests in this binary.

#include <utility>

#include <gtest/gtest.h>

#include "permissions/permission_table.h"

namespace mervo::permissions::testing {

inline const PermissionTable& built_table() {
  static const PermissionTable built = [] {
    auto result = build_permission_table();
    EXPECT_TRUE(result.ok()) << result.error().message;
    return result.ok() ? std::move(result.value()) : PermissionTable{};
  }();
  return built;
}

}  // namespace mervo::permissions::testing
