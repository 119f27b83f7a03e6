// Windows: building one with its web view, and the handle's requests and
// queries.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {

// Runs `op` on the UI thread, the path for every handle call here that changes the window, except
// start_dragging(). A caller already on that thread gets the work done before the return. From
// another thread it is queued, so success means accepted, not carried out, and nothing `op` meets
// later is reported back.
Status GtkWindowHandle::request(std::function<void(WindowState&)> op) {
  if (state_->destroyed) return make_error(kWindowNotFound);
  GtkBackend* backend = state_->backend;
  if (backend->on_ui_thread()) {
    op(*state_);
    return {};
  }
  // Checked before posting, since a closure queued for a loop that has ended would have nothing to
  // run it while the caller was told it succeeded.
  if (backend->loop_ended()) return make_error("the event loop has ended");
  // The closure holds its own shared reference, so the state outlives a handle dropped before the
  // queue gets to it.
  backend->post_to_ui([state = state_, op = std::move(op)] {
    // The window may be destroyed between the check at the top and this turn of the loop, so the
    // flag is read again here, and `op` is then skipped silently.
    if (!state->destroyed) op(*state);
  });
  return {};
}

// Minimised or withdrawn windows count as not visible, as they are not on
// screen; show() brings them back.
Result<bool> GtkWindowHandle::is_visible() {
  auto state = state_;
  return state->backend->query<bool>([state]() -> Result<bool> {
    if (state->destroyed) return make_error(kWindowNotFound);
    // GTK's flag tells whether the widget was asked to show, not whether it is mapped or
    // minimised; hence the further tests of `on_screen` and the native state.
    if (!gtk_widget_get_visible(state->window)) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(state->window);
    if (!gdk_window) return false;
    // One mask for both bits: a window that is iconified, withdrawn or both leaves a non-zero
    // result below and counts as not visible.
    auto hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    return state->on_screen && (gdk_window_get_state(gdk_window) & hidden) == 0;
  });
}

// Three cases: a hidden widget is shown through GTK, a minimised one is deiconified, and one
// unmapped behind GTK's back is mapped through GDK, because gtk_widget_show() does nothing for a
// widget GTK already holds visible.
Status GtkWindowHandle::show() {
  return request([](WindowState& state) {
    GtkWindow* window = GTK_WINDOW(state.window);
    if (!gtk_widget_get_visible(state.window)) {
      gtk_widget_show(state.window);
      state.on_screen = true;
      return;
    }
    // Visible to GTK but minimised, or unmapped from outside: map again.
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return;
    if (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(window);
    if (!state.on_screen) gdk_window_show(gdk_window);
    state.on_screen = true;
  });
}

// Raises the window, then moves the keyboard focus to the web view, so that typing reaches the
// page and not another widget. The time matters because window managers may refuse focus to a
// request that looks older than the user's last action.
Status GtkWindowHandle::set_focus() {
  return request([](WindowState& state) {
    gtk_window_present_with_time(GTK_WINDOW(state.window), focus_request_time(state.window));
    gtk_widget_grab_focus(GTK_WIDGET(state.web_view));
  });
}

Status GtkWindowHandle::hide() {
  return request([](WindowState& state) {
    gtk_widget_hide(state.window);
    // Cleared along with GTK's own flag, so that is_visible() and flags() agree; the next show()
    // then takes its first branch and sets it again.
    state.on_screen = false;
  });
}

Status GtkWindowHandle::start_dragging() {
  if (state_->destroyed) return make_error(kWindowNotFound);
  auto state = state_;
  // A query, so that a window that cannot move reports it.
  auto started = state->backend->query<std::monostate>([state]() -> Result<std::monostate> {
    // Repeated on the UI thread, where the answer holds until the closure ends; the check before
    // the query spares a round trip for a window already gone.
    if (state->destroyed) return make_error(kWindowNotFound);
    if (!gtk_widget_get_visible(state->window)) return make_error("the window is not visible");
    GdkDisplay* display = gtk_widget_get_display(state->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(state->window));
    GdkModifierType buttons = static_cast<GdkModifierType>(0);
    // Asks for the button mask alone, so both coordinates are null. The mask is the state now, not
    // that of the stored press. With no primary button held the call still succeeds, without a
    // move.
    gdk_window_get_device_position_double(root, pointer, nullptr, nullptr, &buttons);
    // The press that asked for the move may be over by now (a quick click):
    // a move begun then would follow the pointer with no button held.
    if ((buttons & GDK_BUTTON1_MASK) == 0) return std::monostate{};
    // The window manager takes the move only with the time of the press
    // still held, not with "now".
    gtk_window_begin_move_drag(GTK_WINDOW(state->window), GDK_BUTTON_PRIMARY,
                               static_cast<int>(state->last_press_x), static_cast<int>(state->last_press_y),
                               state->last_press_time);
    return std::monostate{};
  });
  // Drops the empty value of the query: a Status carries an error or nothing.
  if (!started) return started.error();
  return {};
}

Status GtkWindowHandle::evaluate_script(std::string script) {
  // The script is moved into the closure, as it may run after this call has returned. It is passed
  // on with its length, so the end is not sought by a terminating zero.
  return request([script = std::move(script)](WindowState& state) {
    // The null world name means the page's own script world. With no callback given, neither the
    // script's result nor an exception in it comes back to the caller.
    webkit_web_view_evaluate_javascript(state.web_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

Status GtkWindowHandle::load_url(std::string url) {
  return request([url = std::move(url)](WindowState& state) { load_from_shell(state, url); });
}

Status GtkWindowHandle::evaluate_in_world(std::string script) {
  // The world's name is fixed when the window is created, so an empty one is refused at once,
  // before anything is queued.
  if (state_->script_world.empty()) return unsupported_error();
  return request([script = std::move(script)](WindowState& state) {
    // A named world shares the page's DOM but not its script variables: the page cannot see what
    // this script defines, nor the script the page's globals.
    webkit_web_view_evaluate_javascript(state.web_view, script.c_str(), static_cast<gssize>(script.size()),
                                        state.script_world.c_str(), nullptr, nullptr, nullptr, nullptr);
  });
}

// The counterpart of request() for calls that need an answer: `read_fn` runs through the backend's
// query and its result is returned. The destroyed check sits inside the closure, so the getters
// built on this can use the state's widgets without testing for it.
template <typename T>
Result<T> GtkWindowHandle::read(std::function<Result<T>(WindowState&)> read_fn) {
  auto state = state_;
  return state->backend->query<T>([state, read_fn = std::move(read_fn)]() -> Result<T> {
    if (state->destroyed) return make_error(kWindowNotFound);
    return read_fn(*state);
  });
}

Result<std::string> GtkWindowHandle::url() {
  // Answers from the address kept in the state, not from the web view's current one, which can
  // already name a load still under way.
  return read<std::string>([](WindowState& state) -> Result<std::string> { return state.committed_url; });
}

Result<std::string> GtkWindowHandle::title() {
  return read<std::string>([](WindowState& state) -> Result<std::string> {
    const char* text = gtk_window_get_title(GTK_WINDOW(state.window));
    // GTK gives null for a window without a title, and a std::string must not be built from null.
    return std::string(text ? text : "");
  });
}

// Gathers all flags in one turn on the UI thread, so they describe the same moment.
Result<WindowFlags> GtkWindowHandle::flags() {
  return read<WindowFlags>([](WindowState& state) -> Result<WindowFlags> {
    GtkWindow* window = GTK_WINDOW(state.window);
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    // Without a native window the state is taken as withdrawn, so `visible`, `minimized`,
    // `fullscreen` and `always_on_top` all come out false.
    GdkWindowState native = gdk_window ? gdk_window_get_state(gdk_window) : GDK_WINDOW_STATE_WITHDRAWN;
    WindowFlags flags;
    flags.minimized = (native & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // The same tests as in is_visible(); change both together. A fullscreen window that is
    // minimised, for example, reports fullscreen and minimized as true but visible as false.
    flags.visible = gtk_widget_get_visible(state.window) && state.on_screen && !flags.minimized &&
                    !(native & GDK_WINDOW_STATE_WITHDRAWN);
    flags.focused = gtk_window_is_active(window);
    flags.maximized = gtk_window_is_maximized(window);
    flags.fullscreen = (native & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    flags.resizable = gtk_window_get_resizable(window);
    flags.decorated = state.decorated;
    flags.always_on_top = (native & GDK_WINDOW_STATE_ABOVE) != 0;
    flags.closable = gtk_window_get_deletable(window);
    flags.minimizable = true;
    // Follows `resizable`, while `minimizable` above is constant: neither is asked of the window
    // manager.
    flags.maximizable = flags.resizable;
    flags.enabled = gtk_widget_get_sensitive(state.window);
    return flags;
  });
}

Result<PhysicalPosition> GtkWindowHandle::inner_position() {
  return read<PhysicalPosition>([](WindowState& state) -> Result<PhysicalPosition> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return make_error(kWindowNotFound);
    int x = 0;
    int y = 0;
    // The origin of the client area on the screen, without the window manager's frame, in GDK's
    // application pixels; the window's scale turns them into physical ones.
    gdk_window_get_origin(gdk_window, &x, &y);
    int scale = window_scale(state.window);
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
  });
}

Result<PhysicalPosition> GtkWindowHandle::outer_position() {
  return read<PhysicalPosition>([](WindowState& state) -> Result<PhysicalPosition> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return make_error(kWindowNotFound);
    GdkRectangle frame;
    // The extents take in the frame the window manager draws, so this position differs from
    // inner_position() by the left border and the title bar.
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = window_scale(state.window);
    return PhysicalPosition{to_physical(frame.x, scale), to_physical(frame.y, scale)};
  });
}

Result<PhysicalSize> GtkWindowHandle::inner_size() {
  return read<PhysicalSize>([](WindowState& state) -> Result<PhysicalSize> {
    int width = 0;
    int height = 0;
    // GTK's size of the client area, which can be asked before a native window exists; so there is
    // no null check here, unlike in outer_size().
    gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
    int scale = window_scale(state.window);
    return PhysicalSize{to_physical_length(width, scale), to_physical_length(height, scale)};
  });
}

Result<PhysicalSize> GtkWindowHandle::outer_size() {
  return read<PhysicalSize>([](WindowState& state) -> Result<PhysicalSize> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return make_error(kWindowNotFound);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = window_scale(state.window);
    return PhysicalSize{to_physical_length(frame.width, scale), to_physical_length(frame.height, scale)};
  });
}

Result<double> GtkWindowHandle::scale_factor() {
  return read<double>(
      [](WindowState& state) -> Result<double> { return static_cast<double>(window_scale(state.window)); });
}

Result<Theme> GtkWindowHandle::theme() {
  return read<Theme>([](WindowState& state) -> Result<Theme> { return current_theme(state.window); });
}

// Two levels of answer: an error means the window is gone, while an empty optional means that it
// lives but has no native window or no monitor yet.
Result<std::optional<MonitorInfo>> GtkWindowHandle::current_monitor() {
  using Answer = std::optional<MonitorInfo>;
  return read<Answer>([](WindowState& state) -> Result<Answer> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return Answer{};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(state.window), gdk_window);
    if (!monitor) return Answer{};
    return Answer{describe_monitor(monitor)};
  });
}

Result<PhysicalRect> GtkWindowHandle::webview_bounds() {
  return read<PhysicalRect>([](WindowState& state) -> Result<PhysicalRect> {
    GtkWidget* web_view = GTK_WIDGET(state.web_view);
    int x = 0;
    int y = 0;
    // Maps the web view's top left corner into the window's coordinates, so the rectangle is
    // relative to the window and not to the screen. If the translation fails, x and y keep their
    // zeros.
    gtk_widget_translate_coordinates(web_view, state.window, 0, 0, &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(web_view, &allocation);
    int scale = window_scale(state.window);
    return PhysicalRect{
        {to_physical(x, scale), to_physical(y, scale)},
        {to_physical_length(allocation.width, scale), to_physical_length(allocation.height, scale)}};
  });
}

// Only asks the window manager, which may act later or not at all; flags() shows the outcome.
Status GtkWindowHandle::set_maximized(bool maximized) {
  return request([maximized](WindowState& state) {
    if (maximized) {
      gtk_window_maximize(GTK_WINDOW(state.window));
    } else {
      gtk_window_unmaximize(GTK_WINDOW(state.window));
    }
  });
}

Status GtkWindowHandle::toggle_developer_tools() {
  if (!state_->developer_tools) return unsupported_error();
  return request([](WindowState& state) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(state.web_view);
    // The inspector has a web view of its own while it is open, so a non-null one here is taken as
    // the sign to close it.
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
  });
}

// Builds the window, its web view and its bars with direct GTK calls, not through request() or a
// query, so it has to run on the UI thread. The order of steps matters: state first, then widgets,
// then realize, show and load.
Result<WindowHandle> GtkBackend::create_window(WindowOptions options) {
  if (!web_context_) return make_error("the event loop is not running");
  {
    // Held just for the lookup, so that the long building work below does not run under the lock.
    // A taken label is refused before any widget is made.
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(options.label)) {
      return make_error("a window with label `" + options.label + "` already exists");
    }
  }

  // Shared by the window map, the returned handle and the closures the handle queues, so it lives
  // as long as the last of them.
  auto state = std::make_shared<WindowState>();
  state->label = options.label;
  state->backend = this;
  state->on_page_load = std::move(options.webview.on_page_load);
  state->on_web_process_ended = std::move(options.webview.on_web_process_ended);
  state->on_new_window_request = std::move(options.webview.on_new_window_request);
  // Copied where its neighbours are moved: the address is read from the options once more for the
  // first load at the end.
  state->first_url = options.webview.url;
  state->may_leave_own_page = std::move(options.webview.may_leave_own_page);
  state->outside_origin = std::move(options.webview.outside_origin);
  state->on_open_in_browser = std::move(options.webview.on_open_in_browser);
  state->scheme_handlers = std::move(options.webview.scheme_handlers);
  state->script_world = std::move(options.webview.script_world);
  state->world_message_handlers = std::move(options.webview.world_message_handlers);
  state->on_window_event = std::move(options.on_window_event);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  // The size of the client area in application pixels, cut to whole numbers. It is a starting
  // size, which the user may change.
  gtk_window_set_default_size(gtk_window, static_cast<int>(options.inner_size.width),
                              static_cast<int>(options.inner_size.height));
  gtk_window_set_resizable(gtk_window, options.resizable);
  if (options.min_inner_size) {
    // Zeroed as a whole, but the hint mask below makes GTK heed just the minimum size.
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.min_inner_size->width);
    geometry.min_height = static_cast<int>(options.min_inner_size->height);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (options.icon) {
    // An image that yields no pixbuf is passed over, and the window is created without an icon of
    // its own.
    if (GdkPixbuf* icon = pixbuf_from_rgba(*options.icon)) {
      gtk_window_set_icon(gtk_window, icon);
      // The window takes its own reference, so the one held here is given back.
      g_object_unref(icon);
    }
  }

  state->window = window;
  state->web_view =
      create_web_view(*this, state, options.webview.world_scripts, options.webview.user_scripts);
  connect_notifications(state, options.webview.notification_origins);
  GtkWidget* web_view = GTK_WIDGET(state->web_view);
  web_view_created(state->web_view);
  if (options.webview.developer_tools) {
    state->developer_tools = true;
    // WebKit offers its inspector only with this setting on; the flag beside it is what
    // toggle_developer_tools() checks.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(state->web_view), TRUE);
  }
  connect_window_signals(state);

  state->decorated = true;
  // Every container is in place before the window is realized: moving the
  // web view afterwards would unrealize it. The bars that wait for the user
  // are filled in once the first load has been asked for, while the web
  // process starts; the load waits for the realized view, as a web process
  // started before keeps 16 MiB more.
  GtkWidget* page = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(page), web_view);
  gtk_widget_show(web_view);
  // Stays null without the overlay title bar, and is passed in that form to
  // connect_window_menus().
  GtkWidget* controls = nullptr;
  if (options.title_bar_style == TitleBarStyle::overlay) {
    controls = install_overlay_title_bar(gtk_window, page,
                                         options.control_buttons_position.value_or(LogicalPosition{16, 16}));
  } else {
    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show(page);
  }
  make_room_for_origin_bar(*state);
  install_permission_prompts(state);

  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(state->label, state);
  }
  if (!options.state_file.empty()) keep_window_state(*state, options.state_file);
  // The native window exists from here on, hidden until shown.
  gtk_widget_realize(window);
  if (options.visible) {
    gtk_widget_show(window);
    // Set together with the widget, as in show(); a window created hidden waits for that call.
    state->on_screen = true;
  }
  // Placed after the realize for the reason given above, and run for hidden windows too, so the
  // page can be loading before the first show().
  load_from_shell(*state, options.webview.url);

  // Before the menu keys: keys typed in the find bar are the bar's first.
  install_find_bar(state);
  connect_window_menus(state, controls);
  install_origin_bar(state);
  return WindowHandle(std::make_shared<GtkWindowHandle>(state));
}

}  // namespace mervo::platform::gtk
