#pragma once
// The access check against the shell's permission table.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "bridge/dispatcher.h"
#include "permissions/access_check.h"
#include "permissions/permission_table.h"

namespace mervo::bridge {

class TableAccessPolicy : public AccessPolicy {
 public:
  // Keeps its own copy of the table: web views, and the calls they carry,
  // may outlive the context the table came from.
  explicit TableAccessPolicy(permissions::PermissionTable table) : table_(std::move(table)) {}

  // Classifies the page, finds the grants and refuses a call that needs a
  // grant and has none. A page address that does not parse is a remote page
  // that no pattern accepts.
  Result<TravellingGrants> check(const PageCall& call) const override;

  // The check without the memo, for measuring.
  Result<TravellingGrants> check_uncached(const PageCall& call) const;

  // Outcomes remembered per page address, command and labels. The table is
  // immutable and the check a pure function of these, so a remembered
  // outcome is exact; parsing the address and testing the URL patterns
  // otherwise dominate the cost of a call. Cleared when full; calls whose
  // address and command are longer than kMemoKeyLimit are not remembered.
  static constexpr std::size_t kMemoCapacity = 4096;
  static constexpr std::size_t kMemoKeyLimit = 2048;

 private:
  permissions::PermissionTable table_;
  mutable std::mutex memo_mutex_;
  mutable std::unordered_map<std::string, Result<TravellingGrants>> memo_;
};

}  // namespace mervo::bridge
