/*
 * Checks which reason is reported to the user side for a failed page load, and when an error
 * answer counts as a proxy's refusal to open a tunnel. Two tables feed classify_load_failure() a
 * GError built from a domain and code, together with facts the error does not carry: an earlier
 * certificate failure, whether there is a network, and what the proxy did. Read together, the rows
 * fix an order of precedence: certificate first, then proxy sign-in, then cancellation, then being
 * offline, and only then the finer reasons. A third table covers is_refused_tunnel() on its own.
 */
#include "backend/gtk/load_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace mervo::platform::gtk {
namespace {

// One call of classify_load_failure() without proxy facts. The name doubles as the GError's
// message and as the label of a failed expectation.
struct FailureCase {
  const char* name;
  // Error domains such as G_TLS_ERROR are function calls behind a macro, so the tables are filled
  // at run time and cannot be constexpr.
  GQuark domain;
  int code;
  // Set when the certificate problem was noted apart from the error. The rows that set it pass a
  // plain G_IO_ERROR_FAILED, so the flag alone carries the reason.
  bool certificate_failed;
  bool network_available;
  // std::nullopt means the load ended for a reason that is no network failure, such as a cancelled
  // load or a download.
  std::optional<NetworkFailure> expected;
};

TEST(ClassifyLoadFailure, NamesTheReasonOrNothingForWhatIsNoNetworkFailure) {
  // The same code can give different answers: G_RESOLVER_ERROR_NOT_FOUND is offline without a
  // network and name_not_found with one. A cancelled load stays std::nullopt even while offline,
  // so cancellation must be tested before the network state.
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
    // g_error_new_literal() hands ownership to the caller, so each pass frees its own error once
    // the expectation has run.
    g_error_free(error);
  }
}

// Has no certificate flag; the loop passes false for it, and the one combination of certificate
// and proxy is checked after the loop.
struct ProxyFailureCase {
  const char* name;
  GQuark domain;
  int code;
  ProxyFacts proxy;
  bool network_available;
  std::optional<NetworkFailure> expected;
};

TEST(ClassifyLoadFailure, NamesTheProxyWhenTheFailureIsItsOwn) {
  // Leaves the facts at their defaults, for rows that repeat a proxy row's code without a proxy.
  constexpr ProxyFacts kDirect{};
  constexpr ProxyFacts kProxy{.in_use = true};
  // A refused tunnel counts only together with in_use: the row that sets refused_tunnel alone
  // expects std::nullopt.
  constexpr ProxyFacts kRefusedTunnel{.in_use = true, .refused_tunnel = true};
  constexpr ProxyFacts kSignIn{.in_use = true, .asked_sign_in = true};
  // G_IO_ERROR_CONNECTION_REFUSED shows how the facts decide: proxy_unreachable behind a proxy,
  // offline when there is no network, unreachable when connected directly.
  // WEBKIT_NETWORK_ERROR_CANCELLED is a sign-in failure only if asked_sign_in is set, and then
  // even while offline; otherwise it remains an ordinary cancellation.
  const ProxyFailureCase cases[] = {
      // The engine turns the refusal's empty answer away by policy.
      {"tunnel refused", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       kRefusedTunnel, true, NetworkFailure::proxy_refused},
      {"headerless error answer without a proxy",
       WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       {.refused_tunnel = true},
       true,
       std::nullopt},
      {"policy behind a proxy", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, kProxy, true, std::nullopt},
      {"ruleset forbids", G_IO_ERROR, G_IO_ERROR_PROXY_NOT_ALLOWED, kProxy, true,
       NetworkFailure::proxy_refused},
      // The shell cancels the proxy's sign-in; the navigation ends cancelled.
      {"sign-in cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kSignIn, true,
       NetworkFailure::proxy_sign_in},
      {"sign-in while offline", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kSignIn, false,
       NetworkFailure::proxy_sign_in},
      {"sign-in needed", G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, kProxy, true, NetworkFailure::proxy_sign_in},
      {"sign-in failed", G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, kProxy, true,
       NetworkFailure::proxy_sign_in},
      {"cancelled behind a proxy", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kProxy, true,
       std::nullopt},
      {"proxy refuses connections", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kProxy, true,
       NetworkFailure::proxy_unreachable},
      {"proxy host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, kProxy, true,
       NetworkFailure::proxy_unreachable},
      {"proxy network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, kProxy, true,
       NetworkFailure::proxy_unreachable},
      {"proxy name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, kProxy, true,
       NetworkFailure::proxy_unreachable},
      {"proxy connection failed", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, kProxy, true,
       NetworkFailure::proxy_unreachable},
      {"no network behind a proxy", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kProxy, false,
       NetworkFailure::offline},
      // The tunnel closed without an answer: the server's side, as directly.
      {"tunnel closed", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, kProxy, true, NetworkFailure::unreachable},
      {"refused directly", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kDirect, true,
       NetworkFailure::unreachable},
      {"name not found directly", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, kDirect, true,
       NetworkFailure::name_not_found},
  };
  for (const ProxyFailureCase& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.name);
    EXPECT_EQ(classify_load_failure(error, false, c.network_available, c.proxy), c.expected) << c.name;
    g_error_free(error);
  }
  // An untrusted certificate outranks a sign-in the proxy asked for, so testing the proxy facts
  // first would name the wrong reason here.
  GError* untrusted = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "untrusted");
  EXPECT_EQ(classify_load_failure(untrusted, true, true, kSignIn), NetworkFailure::certificate);
  g_error_free(untrusted);
}

// The inputs of is_refused_tunnel(). It has no name field, so a failed expectation prints the
// three inputs instead.
struct TunnelCase {
  const char* address;
  unsigned status;
  // Zero is what marks the refusal: status 502 with no headers is a refused tunnel, while 502 with
  // 3 headers came from the server.
  std::size_t header_count;
  bool expected;
};

TEST(IsRefusedTunnel, OnlyAHeaderlessErrorStatusForAnHttpsAddress) {
  // Client errors count as well as server errors (403 as much as 502), but 200 does not. A plain
  // http address is never a match, since a proxy forwards such requests without a tunnel, and
  // neither is an empty address.
  const TunnelCase cases[] = {
      {"https://app.mervo.io/", 502, 0, true},
      {"https://app.mervo.io/", 503, 0, true},
      {"https://app.mervo.io/", 504, 0, true},
      {"https://app.mervo.io/", 403, 0, true},
      {"https://app.mervo.io/", 502, 3, false},  // the server's own error page
      {"https://app.mervo.io/", 200, 0, false},
      {"http://app.mervo.io/", 502, 0, false},
      {"", 502, 0, false},
  };
  for (const TunnelCase& c : cases) {
    EXPECT_EQ(is_refused_tunnel(c.address, c.status, c.header_count), c.expected)
        << c.address << " " << c.status << " " << c.header_count;
  }
}

}  // namespace
}  // namespace mervo::platform::gtk
