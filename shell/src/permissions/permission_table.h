#pragma once
// Placeholder: the permission table lands with the permissions work. Kept
// minimal so the configuration can name the type.

#include "common/result.h"

namespace mervo::permissions {

class PermissionTable {};

inline Result<PermissionTable> build_permission_table() { return PermissionTable{}; }

}  // namespace mervo::permissions
