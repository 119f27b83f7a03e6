// The desktop's light or dark preference from the settings portal
// (org.freedesktop.appearance color-scheme), applied to the toolkit's
// settings: the windows' look, the engine's prefers-color-scheme and the
// theme reported to pages all read those settings.

#include <cstdint>
#include <optional>

#include "backend/gtk/color_scheme.h"
#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";

// GIO starts a bus of its own (dbus-launch) when it finds none; the shell
// only talks to a bus that is already there.
bool session_bus_known() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  const bool known = g_file_test(socket, G_FILE_TEST_EXISTS);
  g_free(socket);
  return known;
}

// The color-scheme in a portal value: a uint32, which Read (the portal's
// first version) wraps in one more variant. Any other type is no answer.
std::optional<std::uint32_t> color_scheme_in(GVariant* value) {
  GVariant* inner = g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(value)
                                                                        : g_variant_ref(value);
  std::optional<std::uint32_t> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return scheme;
}

}  // namespace

ToolkitLook toolkit_look(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, kPreferDark, &prefer_dark, kThemeName, &theme_name, nullptr);
  ToolkitLook look{.prefer_dark = prefer_dark != FALSE, .theme_name = theme_name ? theme_name : ""};
  g_free(theme_name);
  return look;
}

Theme current_theme(GtkWidget* widget) { return theme_of(toolkit_look(gtk_widget_get_settings(widget))); }

struct ColorSchemeFollower {
  GtkSettings* settings = gtk_settings_get_default();
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  gulong settings_handlers[2] = {0, 0};

  ColorSchemePreference preference = ColorSchemePreference::none;
  // The toolkit settings as the desktop gives them, under the shell's own.
  ToolkitLook desktop = toolkit_look(settings);
  LookOverride applied;
  // The shell's own changes to the settings are not the desktop's.
  bool applying = false;

  ColorSchemeFollower() = default;
  ColorSchemeFollower(const ColorSchemeFollower&) = delete;
  ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

  ~ColorSchemeFollower() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (bus != nullptr) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_object_unref(bus);
    }
    for (gulong handler : settings_handlers) g_signal_handler_disconnect(settings, handler);
  }

  void follow_settings() {
    settings_handlers[0] = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                            G_CALLBACK(on_desktop_setting_changed), this);
    settings_handlers[1] =
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_desktop_setting_changed), this);
  }

  void take(std::uint32_t portal_value) {
    preference = color_scheme_preference(portal_value);
    apply();
  }

  // Each step goes towards the wanted look, so that the look changes at
  // most once on the way: a dark variant asked for is set before the theme
  // name changes, and released after it.
  void apply() {
    const LookOverride wanted = look_override(preference, desktop);
    if (wanted == applied) return;
    applying = true;
    if (wanted.prefer_dark.value_or(desktop.prefer_dark)) {
      set_prefer_dark(wanted.prefer_dark);
      set_theme_name(wanted.theme_name);
    } else {
      set_theme_name(wanted.theme_name);
      set_prefer_dark(wanted.prefer_dark);
    }
    applying = false;
    applied = wanted;
  }

  void set_prefer_dark(const std::optional<bool>& prefer_dark) {
    if (prefer_dark) {
      g_object_set(settings, kPreferDark, *prefer_dark ? TRUE : FALSE, nullptr);
    } else if (applied.prefer_dark) {
      gtk_settings_reset_property(settings, kPreferDark);
      desktop.prefer_dark = toolkit_look(settings).prefer_dark;
    }
  }

  void set_theme_name(const std::optional<std::string>& theme_name) {
    if (theme_name) {
      g_object_set(settings, kThemeName, theme_name->c_str(), nullptr);
    } else if (applied.theme_name) {
      gtk_settings_reset_property(settings, kThemeName);
      desktop.theme_name = toolkit_look(settings).theme_name;
    }
  }

  void read(const char* method, GAsyncReadyCallback on_answer) {
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kPortalSettings, method,
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable, on_answer, this);
  }

  void take_reply(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (auto scheme = color_scheme_in(value)) take(*scheme);
    g_variant_unref(value);
    g_variant_unref(reply);
  }

  // A setting the shell has not set changed on the desktop: connected
  // before any window's own handler, so that the windows see the look
  // the shell gives it.
  static void on_desktop_setting_changed(GObject*, GParamSpec*, gpointer data) {
    auto* follower = static_cast<ColorSchemeFollower*>(data);
    if (follower->applying) return;
    const ToolkitLook now = toolkit_look(follower->settings);
    if (!follower->applied.prefer_dark) follower->desktop.prefer_dark = now.prefer_dark;
    if (!follower->applied.theme_name) follower->desktop.theme_name = now.theme_name;
    follower->apply();
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
      g_error_free(error);  // cancelled, or no bus: the toolkit's settings stay
      return;
    }
    auto* follower = static_cast<ColorSchemeFollower*>(data);
    follower->bus = bus;
    // Subscribed before the first read: a change is then either in the
    // read's answer or arrives after it.
    follower->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower, nullptr);
    follower->read("ReadOne", on_read_one);
  }

  // A portal of the first version has no ReadOne, only Read.
  static void on_read_one(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply == nullptr) {
      const bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_error_free(error);
      if (unknown_method) static_cast<ColorSchemeFollower*>(data)->read("Read", on_read);
      return;
    }
    static_cast<ColorSchemeFollower*>(data)->take_reply(reply);
  }

  static void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply == nullptr) {
      g_error_free(error);  // cancelled, or no portal: the toolkit's settings stay
      return;
    }
    static_cast<ColorSchemeFollower*>(data)->take_reply(reply);
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_strcmp0(name_space, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
      if (auto scheme = color_scheme_in(value)) static_cast<ColorSchemeFollower*>(data)->take(*scheme);
    }
    g_variant_unref(value);
  }
};

std::shared_ptr<ColorSchemeFollower> follow_desktop_color_scheme() {
  auto follower = std::make_shared<ColorSchemeFollower>();
  follower->follow_settings();
  if (session_bus_known())
    g_bus_get(G_BUS_TYPE_SESSION, follower->cancellable, ColorSchemeFollower::on_bus, follower.get());
  return follower;
}

}  // namespace mervo::platform::gtk
