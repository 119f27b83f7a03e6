#pragma once
// Why a main-frame navigation failed, read from the engine's error.

#include <glib.h>

#include <optional>

#include "platform/backend.h"

namespace mervo::platform::gtk {

// The network failure behind a failed navigation, or nothing for cancelled
// navigations, policy decisions, downloads and unknown schemes (the shell
// shows no offline page for those). certificate_failed: the engine reported
// an untrusted certificate for this navigation before it failed;
// network_available: the system's network monitor reads available.
std::optional<NetworkFailure> classify_load_failure(const GError* error, bool certificate_failed,
                                                    bool network_available);

}  // namespace mervo::platform::gtk
