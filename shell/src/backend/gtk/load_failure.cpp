#include "backend/gtk/load_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace mervo::platform::gtk {
namespace {

// Errors of the connection to the first hop; behind a proxy, that hop is
// the proxy, and the proxy's name is the only one the shell resolves.
bool first_hop_unreachable(const GError* error) {
  return error->domain == G_RESOLVER_ERROR ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE);
}

}  // namespace

std::optional<NetworkFailure> classify_load_failure(const GError* error, bool certificate_failed,
                                                    bool network_available, const ProxyFacts& proxy) {
  if (certificate_failed || g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
    return NetworkFailure::certificate;
  }
  // The shell's cancel of the proxy's sign-in ends the navigation as cancelled.
  if (proxy.asked_sign_in || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED)) {
    return NetworkFailure::proxy_sign_in;
  }
  // The engine turns the refusal's empty answer away by policy.
  if (proxy.refused_tunnel && proxy.in_use && error->domain == WEBKIT_POLICY_ERROR) {
    return NetworkFailure::proxy_refused;
  }
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return std::nullopt;
  }
  if (error->domain == WEBKIT_NETWORK_ERROR && (error->code == WEBKIT_NETWORK_ERROR_CANCELLED ||
                                                error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL ||
                                                error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)) {
    return std::nullopt;
  }
  if (!network_available) return NetworkFailure::offline;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PROXY_NOT_ALLOWED)) return NetworkFailure::proxy_refused;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PROXY_FAILED) ||
      (proxy.in_use && first_hop_unreachable(error))) {
    return NetworkFailure::proxy_unreachable;
  }
  if (error->domain == G_RESOLVER_ERROR) return NetworkFailure::name_not_found;
  return NetworkFailure::unreachable;
}

bool is_refused_tunnel(std::string_view address, unsigned status, std::size_t header_count) {
  return address.starts_with("https:") && status >= 400 && header_count == 0;
}

}  // namespace mervo::platform::gtk
