// Page notifications as the desktop's own. The application's origins may
// notify from their first page on, without a question; every other origin
// is refused. A notification goes out through GIO's notification API under
// the registered application, so that the desktop credits it to the
// application's desktop entry; a click on it activates an action of the
// application, which brings the window forward and hands the click to the
// page.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {

struct DesktopNotifications {
  struct Shown {
    // The application's id for it: from its tag, so that a notification
    // with the same tag takes its place, or unique.
    std::string desktop_id;
    WebKitNotification* notification = nullptr;  // one reference
    std::weak_ptr<WindowState> window;
  };

  DesktopNotifications() = default;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications() {
    for (Shown& shown : on_desktop) forget(shown);
  }

  void forget(Shown& shown) const {
    g_signal_handlers_disconnect_by_data(shown.notification, backend);
    g_object_unref(shown.notification);
  }

  GtkBackend* backend = nullptr;
  // Origins whose pages may notify, each once.
  std::vector<std::string> origins;
  // The notifications shown and not withdrawn, oldest first. Desktops do
  // not tell when the user dismissed one, so only the latest are kept.
  std::deque<Shown> on_desktop;
  // The desktop's notification service answered once: later notifications
  // go out at once.
  bool service_answered = false;
  bool unavailable_reported = false;
  bool click_action_added = false;
};

namespace {

constexpr std::size_t kMaxRemembered = 64;
constexpr const char* kClickAction = "notification-clicked";

std::string desktop_id_of(WebKitNotification* notification) {
  const char* tag = webkit_notification_get_tag(notification);
  if (tag != nullptr && *tag != '\0') return std::string("tag:") + tag;
  return "page:" + std::to_string(webkit_notification_get_id(notification));
}

void report_unavailable(DesktopNotifications& centre, const char* reason) {
  if (std::exchange(centre.unavailable_reported, true)) return;
  std::fprintf(stderr, "mervo: desktop notifications are unavailable: %s\n", reason);
}

void on_notification_clicked(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& centre = static_cast<GtkBackend*>(data)->notifications();
  const std::string id = g_variant_get_string(parameter, nullptr);
  auto found = std::find_if(centre.on_desktop.begin(), centre.on_desktop.end(),
                            [&](const DesktopNotifications::Shown& shown) { return shown.desktop_id == id; });
  if (found == centre.on_desktop.end()) return;
  std::shared_ptr<WindowState> state = found->window.lock();
  if (!state || state->destroyed) return;
  // Forward even from minimised, as a second start brings it.
  GtkWindowHandle window(state);
  (void)window.show();
  (void)window.set_focus();
  webkit_notification_clicked(found->notification);
}

void add_click_action(DesktopNotifications& centre, GApplication* application) {
  if (std::exchange(centre.click_action_added, true)) return;
  GSimpleAction* action = g_simple_action_new(kClickAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(on_notification_clicked), centre.backend);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
}

void send_to_desktop(DesktopNotifications& centre, const DesktopNotifications::Shown& shown) {
  GApplication* application = centre.backend->registered_application();
  if (application == nullptr) return;
  add_click_action(centre, application);
  const char* title = webkit_notification_get_title(shown.notification);
  const char* body = webkit_notification_get_body(shown.notification);
  GNotification* notification = g_notification_new(title != nullptr ? title : "");
  if (body != nullptr && *body != '\0') g_notification_set_body(notification, body);
  // The desktop entry's icon, from the icon theme.
  GIcon* icon = g_themed_icon_new(g_application_get_application_id(application));
  g_notification_set_icon(notification, icon);
  g_object_unref(icon);
  const std::string action = std::string("app.") + kClickAction;
  g_notification_set_default_action_and_target_value(notification, action.c_str(),
                                                     g_variant_new_string(shown.desktop_id.c_str()));
  g_application_send_notification(application, shown.desktop_id.c_str(), notification);
  g_object_unref(notification);
}

// A notification waiting for the first answer of the desktop's
// notification service.
struct AwaitedService {
  GtkBackend* backend;
  WebKitNotification* notification;  // one reference
};

void on_service_answered(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* awaited = static_cast<AwaitedService*>(data);
  auto& centre = awaited->backend->notifications();
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (answer == nullptr) {
    report_unavailable(centre, error->message);
    g_error_free(error);
  } else {
    g_variant_unref(answer);
    centre.service_answered = true;
    // Unless the page withdrew it or a same-tag one replaced it meanwhile.
    for (const auto& shown : centre.on_desktop) {
      if (shown.notification == awaited->notification) send_to_desktop(centre, shown);
    }
  }
  g_object_unref(awaited->notification);
  delete awaited;
}

void on_page_closed_notification(WebKitNotification* notification, gpointer data) {
  auto& centre = static_cast<GtkBackend*>(data)->notifications();
  auto found = std::find_if(
      centre.on_desktop.begin(), centre.on_desktop.end(),
      [&](const DesktopNotifications::Shown& shown) { return shown.notification == notification; });
  if (found == centre.on_desktop.end()) return;
  if (GApplication* application = centre.backend->registered_application()) {
    g_application_withdraw_notification(application, found->desktop_id.c_str());
  }
  centre.forget(*found);
  centre.on_desktop.erase(found);
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  std::shared_ptr<WindowState> state = *static_cast<std::shared_ptr<WindowState>*>(data);
  auto& centre = state->backend->notifications();
  DesktopNotifications::Shown shown{desktop_id_of(notification), notification, state};
  auto same_id = std::find_if(
      centre.on_desktop.begin(), centre.on_desktop.end(),
      [&](const DesktopNotifications::Shown& earlier) { return earlier.desktop_id == shown.desktop_id; });
  if (same_id != centre.on_desktop.end()) {
    centre.forget(*same_id);
    centre.on_desktop.erase(same_id);
  }
  g_object_ref(notification);
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed_notification), state->backend);
  centre.on_desktop.push_back(shown);
  if (centre.on_desktop.size() > kMaxRemembered) {
    centre.forget(centre.on_desktop.front());
    centre.on_desktop.pop_front();
  }

  GApplication* application = state->backend->registered_application();
  GDBusConnection* bus = application != nullptr ? g_application_get_dbus_connection(application) : nullptr;
  if (bus == nullptr) {
    report_unavailable(centre, "the application is not on a session bus");
  } else if (centre.service_answered) {
    send_to_desktop(centre, shown);
  } else {
    // GIO reports a missing service only as a warning of its own; asking
    // first keeps the report to the shell's one line. The call starts the
    // service where the bus can.
    auto* awaited = new AwaitedService{state->backend, notification};
    g_object_ref(notification);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                           G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_service_answered,
                           awaited);
  }
  // Handled: the engine shows nothing of its own.
  return TRUE;
}

// The origin of address as the engine writes it, or an empty text.
std::string engine_origin(const char* address) {
  if (address == nullptr) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(address);
  if (origin == nullptr) return {};
  gchar* text = webkit_security_origin_to_string(origin);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

// Whether pages of the origin (as the engine writes it) may notify.
bool may_notify(const DesktopNotifications& centre, const std::string& origin) {
  return !origin.empty() &&
         std::any_of(centre.origins.begin(), centre.origins.end(),
                     [&](const std::string& own) { return engine_origin(own.c_str()) == origin; });
}

// The request carries no origin. The engine asks only for the top frame's
// document (a frame of another origin is refused before it gets here), so
// the top page's origin decides: one the application may notify from
// asks again, as the page may, and is granted; any other is refused.
// Requests of other kinds are left to the next handler.
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const auto& centre = static_cast<GtkBackend*>(data)->notifications();
  if (may_notify(centre, engine_origin(webkit_web_view_get_uri(web_view)))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The Permissions API agrees with Notification.permission for the
// application's origins (unanswered, the engine says "prompt"); any other
// is answered "denied", though a foreign page that has not asked still
// reads "prompt". Queries of other kinds are left to the next handler.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  const char* name = webkit_permission_state_query_get_name(query);
  if (name == nullptr || std::strcmp(name, "notifications") != 0) return FALSE;
  std::string origin;
  if (WebKitSecurityOrigin* asking = webkit_permission_state_query_get_security_origin(query)) {
    gchar* text = webkit_security_origin_to_string(asking);
    origin = text != nullptr ? text : "";
    g_free(text);
  }
  const auto& centre = static_cast<GtkBackend*>(data)->notifications();
  webkit_permission_state_query_finish(
      query, may_notify(centre, origin) ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  auto& centre = static_cast<GtkBackend*>(data)->notifications();
  GList* allowed = nullptr;
  for (const std::string& origin : centre.origins) {
    if (WebKitSecurityOrigin* security_origin = webkit_security_origin_new_for_uri(origin.c_str())) {
      allowed = g_list_prepend(allowed, security_origin);
    }
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

DesktopNotifications& GtkBackend::notifications() {
  if (!notifications_) {
    notifications_ = std::make_shared<DesktopNotifications>();
    notifications_->backend = this;
  }
  return *notifications_;
}

void connect_notification_permissions(GtkBackend& backend, WebKitWebContext* context) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), &backend);
}

void connect_notifications(const std::shared_ptr<WindowState>& state,
                           const std::vector<std::string>& origins) {
  auto& centre = state->backend->notifications();
  for (const std::string& origin : origins) {
    if (std::find(centre.origins.begin(), centre.origins.end(), origin) == centre.origins.end()) {
      centre.origins.push_back(origin);
    }
  }
  g_signal_connect_data(state->web_view, "show-notification", G_CALLBACK(on_show_notification),
                        retain_state(state), release_state, GConnectFlags{});
  g_signal_connect(state->web_view, "permission-request", G_CALLBACK(on_permission_request), state->backend);
  g_signal_connect(state->web_view, "query-permission-state", G_CALLBACK(on_query_permission_state),
                   state->backend);
}

}  // namespace mervo::platform::gtk
