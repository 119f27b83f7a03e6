#pragma once
// The hosted application's own addresses, as opposed to every other site a
// page may lead the window to: the start address's origin and the pages the
// permission table grants remote commands to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/permission_table.h"
#include "url/url.h"

namespace mervo::permissions {

class ApplicationScope {
 public:
  // A start address that does not parse leaves only the table's pages.
  ApplicationScope(const PermissionTable& table, std::string_view start_address);

  // Whether address is on the start address's origin or a page that a
  // remote grant of the table covers. Addresses that do not parse are not.
  bool contains(std::string_view address) const;

  // The origin a window names while its top page is outside the
  // application ("https://evil.test"; the whole address for one without an
  // origin, such as about:blank), or nothing for the application's pages
  // and the shell's own (mervo://localhost/).
  std::optional<std::string> outside_origin(std::string_view address) const;

  // The application's origins that can be named one by one
  // ("https://app.mervo.io"): the start address's, then each granted
  // pattern's whose scheme, host and port are fixed, each once. A pattern
  // with a wildcard or group in any of them stands for no single origin
  // and is left out.
  std::vector<std::string> exact_origins() const;

 private:
  std::optional<std::string> start_origin_;
  std::vector<GrantContext> contexts_;  // remote contexts only
};

}  // namespace mervo::permissions
