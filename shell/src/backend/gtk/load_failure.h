#pragma once
// Why a main-frame navigation failed, read from the engine's error.

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/backend.h"

namespace mervo::platform::gtk {

// What the shell knows of the proxy behind a failed navigation.
struct ProxyFacts {
  // The system's proxy settings send the failed address through a proxy.
  bool in_use = false;
  // The navigation's answer was the proxy's own error status to the tunnel
  // request (see is_refused_tunnel).
  bool refused_tunnel = false;
  // The proxy asked for a sign-in, which the shell cannot give and cancelled.
  bool asked_sign_in = false;
};

// The network failure behind a failed navigation, or nothing for cancelled
// navigations, policy decisions, downloads and unknown schemes (the shell
// shows no offline page for those). certificate_failed: the engine reported
// an untrusted certificate for this navigation before it failed;
// network_available: the system's network monitor reads available.
std::optional<NetworkFailure> classify_load_failure(const GError* error, bool certificate_failed,
                                                    bool network_available, const ProxyFacts& proxy = {});

// Whether a main-frame answer is a proxy's refusal of the tunnel to an https
// address: the engine hands the proxy's error status to the CONNECT request
// on as the page's answer, with no header at all, which no server reached
// through TLS ever sends.
bool is_refused_tunnel(std::string_view address, unsigned status, std::size_t header_count);

}  // namespace mervo::platform::gtk
