#include "backend/gtk/load_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace mervo::platform::gtk {

std::optional<NetworkFailure> classify_load_failure(const GError* error, bool certificate_failed,
                                                    bool network_available) {
  if (certificate_failed || g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
    return NetworkFailure::certificate;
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
  if (error->domain == G_RESOLVER_ERROR) return NetworkFailure::name_not_found;
  return NetworkFailure::unreachable;
}

}  // namespace mervo::platform::gtk
