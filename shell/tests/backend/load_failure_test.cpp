#include "backend/gtk/load_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace mervo::platform::gtk {
namespace {

struct FailureCase {
  const char* name;
  GQuark domain;
  int code;
  bool certificate_failed;
  bool network_available;
  std::optional<NetworkFailure> expected;
};

TEST(ClassifyLoadFailure, NamesTheReasonOrNothingForWhatIsNoNetworkFailure) {
  const FailureCase cases[] = {
      {"untrusted certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, true,
       NetworkFailure::certificate},
      {"certificate reported earlier", G_IO_ERROR, G_IO_ERROR_FAILED, true, true,
       NetworkFailure::certificate},
      {"certificate while offline", G_IO_ERROR, G_IO_ERROR_FAILED, true, false, NetworkFailure::certificate},
      {"cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, true, std::nullopt},
      {"cancelled while offline", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, false,
       std::nullopt},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false, true,
       std::nullopt},
      {"missing file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, false, true,
       std::nullopt},
      {"policy", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false,
       true, std::nullopt},
      {"download", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION, false, true, std::nullopt},
      {"plugin", WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, false, true, std::nullopt},
      {"no network", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, false, NetworkFailure::offline},
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, true,
       NetworkFailure::name_not_found},
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, true, NetworkFailure::unreachable},
      {"engine network failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, true,
       NetworkFailure::unreachable},
  };
  for (const FailureCase& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.name);
    EXPECT_EQ(classify_load_failure(error, c.certificate_failed, c.network_available), c.expected) << c.name;
    g_error_free(error);
  }
}

}  // namespace
}  // namespace mervo::platform::gtk
