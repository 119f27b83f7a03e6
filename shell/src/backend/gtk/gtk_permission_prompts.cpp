// The question a page's wish for the camera, the microphone, the screen,
// the location or the clipboard waits for: a bar over the top of the page
// that names the asking origin and what it wants, with Allow and Deny. One
// question at a time; the others wait in turn. A question left unanswered,
// or whose page goes away, is answered Deny. While the camera, the
// microphone or the screen is captured, a label in the page's bottom right
// corner says so.
//
// The engine does not say which frame asked. Every frame's calls that may
// ask announce themselves on their document; the frame's copy of an
// isolated script world, which page script cannot reach, hears that and
// reports the document's own origin just before the engine's request
// arrives. A document can only vouch for itself, so a frame of another
// origin is never taken for the app's top page, and a request nothing
// vouched for is refused (site_permissions.h), with every request of its
// kind still waiting: it may have taken another call's announcement.

#include <deque>
#include <sstream>
#include <utility>

#include "backend/gtk/gtk_internal.h"
#include "common/site_permissions.h"
#include "url/url.h"

namespace mervo::platform::gtk {
namespace {

namespace sp = site_permissions;

constexpr const char* kPermissionWorld = "mervo-permissions";
constexpr const char* kOriginHandler = "permissionOrigin";
constexpr const char* kPromptKey = "mervo-permission-bar";
// Longer than any origin the engine serialises (a host is at most 253 bytes).
constexpr std::size_t kMaxMessageBytes = 600;
constexpr auto kNoFlags = static_cast<GConnectFlags>(0);

// Page world, every frame: each call that may make the engine ask
// announces itself before it runs, and again once it is over, whatever it
// answers or throws. The functions it uses are taken before page script
// runs.
constexpr const char* kAnnounceScript = R"JS((() => {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const then = Promise.prototype.then;
  const PlainEvent = Event;
  const announce = (phase, family) => {
    Reflect.apply(dispatch, document, [new PlainEvent('mervo-permission-' + phase + '-' + family)]);
  };
  const replace = (owner, name, wrapped) => {
    Object.defineProperty(owner, name, { value: { [name](...args) { return wrapped(this, args); } }[name],
                                         writable: true, configurable: true });
  };
  const wrapPromise = (owner, name, family) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    replace(owner, name, (self, args) => {
      announce('asking', family);
      let result;
      try {
        result = Reflect.apply(original, self, args);
      } catch (error) {
        announce('settled', family);
        throw error;
      }
      const settled = () => announce('settled', family);
      if (result instanceof Promise) Reflect.apply(then, result, [settled, settled]);
      else settled();
      return result;
    });
  };
  const wrapCallbacks = (owner, name, family) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    replace(owner, name, (self, args) => {
      announce('asking', family);
      let done = false;
      const settleThen = (callback) => function(...values) {
        if (!done) { done = true; announce('settled', family); }
        if (typeof callback === 'function') return Reflect.apply(callback, this, values);
      };
      const [success, failure, ...rest] = args;
      try {
        return Reflect.apply(original, self, [settleThen(success), settleThen(failure), ...rest]);
      } catch (error) {
        announce('settled', family);
        throw error;
      }
    });
  };
  const devices = globalThis.MediaDevices && MediaDevices.prototype;
  wrapPromise(devices, 'getUserMedia', 'media');
  wrapPromise(devices, 'getDisplayMedia', 'screen');
  wrapPromise(devices, 'enumerateDevices', 'devices');
  const clipboard = globalThis.Clipboard && Clipboard.prototype;
  wrapPromise(clipboard, 'read', 'clipboard');
  wrapPromise(clipboard, 'readText', 'clipboard');
  const location = globalThis.Geolocation && Geolocation.prototype;
  wrapCallbacks(location, 'getCurrentPosition', 'location');
  wrapCallbacks(location, 'watchPosition', 'location');
})();)JS";

// Permission world, every frame: "asking FAMILY ORIGIN" and "settled
// FAMILY ORIGIN" with this document's own origin.
constexpr const char* kReportScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.permissionOrigin;
  for (const family of ['media', 'screen', 'devices', 'clipboard', 'location']) {
    for (const phase of ['asking', 'settled']) {
      window.addEventListener('mervo-permission-' + phase + '-' + family,
                              () => handler.postMessage(phase + ' ' + family + ' ' + window.origin), true);
    }
  }
})();)JS";

constexpr const char* kPromptCss = R"css(
.mervo-permission-bar {
  padding: 6px 10px; border: 1px solid alpha(currentColor, 0.25); border-top-width: 0;
  border-radius: 0 0 6px 6px;
}
.mervo-permission-bar .mervo-permission-text { font-weight: 600; }
.mervo-capture-label {
  padding: 3px 10px; margin: 0 12px 12px 0; border-radius: 10px;
  background-color: #c5221f; color: #ffffff; font-size: 0.9em; font-weight: 600;
}
)css";

// The answers of this run, per origin and capability: a site answered in
// one window is not asked again in another. UI thread only.
sp::AnswerMemory& answers_of_this_run() {
  static sp::AnswerMemory memory;
  return memory;
}

struct WaitingRequest {
  WebKitPermissionRequest* request;  // one reference, released when answered
  sp::Family family;
  std::string origin;
  sp::Capabilities wanted;
};

// One window's questions and indicator; owned by the prompt widget.
struct Prompts {
  std::weak_ptr<WindowState> state;
  GtkWidget* bar = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* indicator = nullptr;
  sp::AskerLedger askers;
  std::deque<WaitingRequest> waiting;  // the first one is on screen
  guint timeout = 0;                   // the question on screen expires
  guint indicator_update = 0;
};

void install_css() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kPromptCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GtkBackend* backend_of(Prompts& prompts) {
  auto state = prompts.state.lock();
  return state && !state->destroyed ? state->backend : nullptr;
}

void answer(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  g_object_unref(request);
}

void stop_timeout(Prompts& prompts) {
  if (prompts.timeout != 0) g_source_remove(prompts.timeout);
  prompts.timeout = 0;
}

void hide_prompt(Prompts& prompts) {
  stop_timeout(prompts);
  if (!gtk_widget_get_visible(prompts.bar)) return;
  gtk_widget_hide(prompts.bar);
  if (GtkBackend* backend = backend_of(prompts)) backend->permission_prompt_changed(prompts.bar, {});
}

void show_next(Prompts& prompts);

// The first waiting request is answered: allowed, refused, or refused for
// want of an answer (then nothing is remembered, and the page may ask again).
void answer_first(Prompts& prompts, bool allowed, bool remember) {
  if (prompts.waiting.empty()) return;
  WaitingRequest first = prompts.waiting.front();
  prompts.waiting.pop_front();
  if (remember) answers_of_this_run().remember(first.origin, first.wanted, allowed);
  hide_prompt(prompts);
  answer(first.request, allowed);
  show_next(prompts);
}

gboolean on_prompt_expired(gpointer data) {
  auto* prompts = static_cast<Prompts*>(data);
  prompts->timeout = 0;
  answer_first(*prompts, false, false);
  return G_SOURCE_REMOVE;
}

// Asks about the first waiting request that an earlier answer does not
// already decide.
void show_next(Prompts& prompts) {
  while (!prompts.waiting.empty()) {
    const WaitingRequest& first = prompts.waiting.front();
    const sp::Decision decision =
        answers_of_this_run().decide(sp::Request{first.origin, first.origin, true, first.wanted});
    if (decision == sp::Decision::ask) break;
    answer(first.request, decision == sp::Decision::allow);
    prompts.waiting.pop_front();
  }
  GtkBackend* backend = backend_of(prompts);
  if (prompts.waiting.empty() || backend == nullptr) return;
  const WaitingRequest& first = prompts.waiting.front();
  const std::string text = sp::prompt_text(first.origin, first.wanted);
  gtk_label_set_text(GTK_LABEL(prompts.text), text.c_str());
  gtk_widget_show(prompts.bar);
  prompts.timeout =
      g_timeout_add_seconds(backend->permission_prompt_timeout_seconds(), on_prompt_expired, &prompts);
  backend->permission_prompt_changed(prompts.bar, text);
}

// The page that asked is gone: every waiting request is refused.
void refuse_all(Prompts& prompts) {
  prompts.askers.clear();
  hide_prompt(prompts);
  for (WaitingRequest& waiting : std::exchange(prompts.waiting, {})) answer(waiting.request, false);
}

// A request nothing vouched for came from a call that did not announce
// itself, and may have taken the announcement of another document's call:
// no waiting request of its family is asked about.
void refuse_family(Prompts& prompts, sp::Family family) {
  const bool shown_refused = !prompts.waiting.empty() && prompts.waiting.front().family == family;
  if (shown_refused) hide_prompt(prompts);
  std::deque<WaitingRequest> kept;
  for (WaitingRequest& waiting : std::exchange(prompts.waiting, {})) {
    if (waiting.family == family) {
      answer(waiting.request, false);
    } else {
      kept.push_back(waiting);
    }
  }
  prompts.waiting = std::move(kept);
  if (shown_refused) show_next(prompts);
}

Prompts* prompts_of(GtkWidget* bar) {
  return static_cast<Prompts*>(g_object_get_data(G_OBJECT(bar), kPromptKey));
}

void on_allow(GtkButton*, gpointer bar) { answer_first(*prompts_of(GTK_WIDGET(bar)), true, true); }
void on_deny(GtkButton*, gpointer bar) { answer_first(*prompts_of(GTK_WIDGET(bar)), false, true); }

gboolean on_prompt_key(GtkWidget* bar, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  answer_first(*prompts_of(bar), false, true);
  return TRUE;
}

void on_asker_reported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer bar) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* raw = jsc_value_to_string(value);
  const std::string message = raw != nullptr ? raw : "";
  g_free(raw);
  if (message.size() > kMaxMessageBytes) return;
  std::istringstream words(message);
  std::string phase;
  std::string family_name;
  std::string origin;
  if (!(words >> phase >> family_name >> origin)) return;
  std::optional<sp::Family> family = sp::family_named(family_name);
  if (!family) return;
  Prompts& prompts = *prompts_of(GTK_WIDGET(bar));
  if (phase == "asking") {
    prompts.askers.announced(*family, origin);
  } else if (phase == "settled") {
    prompts.askers.settled(*family, origin);
  }
}

struct Wish {
  sp::Family family;
  sp::Capabilities wanted;
};

// The kinds of request this bar answers; the others are left to other
// handlers and the engine.
std::optional<Wish> wish_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    Wish wish{sp::Family::media, {}};
    if (webkit_user_media_permission_is_for_display_device(media)) {
      wish.family = sp::Family::screen;
      wish.wanted.add(sp::Capability::screen);
    } else if (webkit_user_media_permission_is_for_video_device(media)) {
      wish.wanted.add(sp::Capability::camera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) wish.wanted.add(sp::Capability::microphone);
    return wish;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
    return Wish{sp::Family::location, {sp::Capability::location}};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
    return Wish{sp::Family::clipboard, {sp::Capability::clipboard}};
  // The names of the cameras and microphones, for a site's device choice.
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return Wish{sp::Family::devices, {}};
  return std::nullopt;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer bar) {
  std::optional<Wish> wish = wish_of(request);
  if (!wish) return FALSE;
  Prompts& prompts = *prompts_of(GTK_WIDGET(bar));
  auto state = prompts.state.lock();
  std::optional<std::string> asker = prompts.askers.take(wish->family);
  std::string top_origin;
  bool top_is_app = false;
  if (state && !state->destroyed && state->outside_origin && !state->committed_url.empty()) {
    if (auto top = url::parse(state->committed_url)) top_origin = top->origin();
    top_is_app = !state->outside_origin(state->committed_url) && top_origin != "null";
  }
  if (!asker) {
    refuse_family(prompts, wish->family);
    webkit_permission_request_deny(request);
    return TRUE;
  }
  sp::AnswerMemory& memory = answers_of_this_run();
  if (wish->family == sp::Family::devices) {
    // Never asked about on its own: the names come with a granted camera or
    // microphone.
    const bool own = top_is_app && *asker == top_origin;
    if (own && memory.allowed_any(top_origin, {sp::Capability::camera, sp::Capability::microphone})) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  switch (memory.decide(sp::Request{asker, top_origin, top_is_app, wish->wanted})) {
    case sp::Decision::allow:
      webkit_permission_request_allow(request);
      return TRUE;
    case sp::Decision::deny:
      webkit_permission_request_deny(request);
      return TRUE;
    case sp::Decision::ask:
      break;
  }
  prompts.waiting.push_back(WaitingRequest{WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), wish->family,
                                           top_origin, wish->wanted});
  if (prompts.waiting.size() == 1) show_next(prompts);
  return TRUE;
}

// A new document in the window: the page that asked has gone.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer bar) {
  if (event == WEBKIT_LOAD_COMMITTED) refuse_all(*prompts_of(GTK_WIDGET(bar)));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer bar) {
  refuse_all(*prompts_of(GTK_WIDGET(bar)));
}

gboolean update_indicator(gpointer data) {
  auto& prompts = *static_cast<Prompts*>(data);
  prompts.indicator_update = 0;
  auto state = prompts.state.lock();
  if (!state || state->destroyed) return G_SOURCE_REMOVE;
  WebKitWebView* web_view = state->web_view;
  sp::Capabilities capturing;
  // A muted device is still held: the indicator stays.
  if (webkit_web_view_get_camera_capture_state(web_view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE)
    capturing.add(sp::Capability::camera);
  if (webkit_web_view_get_microphone_capture_state(web_view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE)
    capturing.add(sp::Capability::microphone);
  if (webkit_web_view_get_display_capture_state(web_view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE)
    capturing.add(sp::Capability::screen);
  const std::string text = sp::capture_indicator_text(capturing);
  if (text == gtk_label_get_text(GTK_LABEL(prompts.indicator))) return G_SOURCE_REMOVE;
  gtk_label_set_text(GTK_LABEL(prompts.indicator), text.c_str());
  gtk_widget_set_visible(prompts.indicator, !text.empty());
  state->backend->capture_indicator_changed(text);
  return G_SOURCE_REMOVE;
}

// The devices of one call change state one by one: the indicator follows
// once they have.
void on_capture_state_changed(WebKitWebView*, GParamSpec*, gpointer bar) {
  Prompts& prompts = *prompts_of(GTK_WIDGET(bar));
  if (prompts.indicator_update == 0) prompts.indicator_update = g_idle_add(update_indicator, &prompts);
}

GtkWidget* prompt_button(const char* label, GCallback action, GtkWidget* bar) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", action, bar);
  return button;
}

GtkWidget* build_prompt(const std::shared_ptr<WindowState>& state, GtkWidget* indicator) {
  install_css();
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  auto* prompts = new Prompts{};
  prompts->state = state;
  prompts->bar = bar;
  prompts->indicator = indicator;
  // Also when the window goes: nothing waits for an answer forever.
  g_object_set_data_full(G_OBJECT(bar), kPromptKey, prompts, [](gpointer data) {
    auto* owned = static_cast<Prompts*>(data);
    stop_timeout(*owned);
    if (owned->indicator_update != 0) g_source_remove(owned->indicator_update);
    for (WaitingRequest& waiting : owned->waiting) answer(waiting.request, false);
    delete owned;
  });
  GtkStyleContext* style = gtk_widget_get_style_context(bar);
  gtk_style_context_add_class(style, GTK_STYLE_CLASS_BACKGROUND);
  gtk_style_context_add_class(style, "mervo-permission-bar");
  gtk_widget_set_halign(bar, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  prompts->text = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(prompts->text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(prompts->text), 60);
  gtk_style_context_add_class(gtk_widget_get_style_context(prompts->text), "mervo-permission-text");
  gtk_box_pack_start(GTK_BOX(bar),
                     gtk_image_new_from_icon_name("dialog-question-symbolic", GTK_ICON_SIZE_MENU), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), prompts->text, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar), prompt_button("_Allow", G_CALLBACK(on_allow), bar), FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar), prompt_button("_Deny", G_CALLBACK(on_deny), bar), FALSE, FALSE, 0);
  g_signal_connect(bar, "key-press-event", G_CALLBACK(on_prompt_key), nullptr);
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  return bar;
}

GtkWidget* build_indicator() {
  GtkWidget* indicator = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(indicator), "mervo-capture-label");
  gtk_widget_set_halign(indicator, GTK_ALIGN_END);
  gtk_widget_set_valign(indicator, GTK_ALIGN_END);
  gtk_widget_set_no_show_all(indicator, TRUE);
  return indicator;
}

void add_all_frames_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world == nullptr ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                       : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                          nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_permission_prompts(const std::shared_ptr<WindowState>& state) {
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(state->web_view));
  if (!GTK_IS_OVERLAY(overlay)) return;
  WebKitSettings* settings = webkit_web_view_get_settings(state->web_view);
  // Capture only: turning peer connections on as well cost about 5 % of the
  // time to the first shown window, measured, so they stay off as before.
  webkit_settings_set_enable_media_stream(settings, TRUE);

  GtkWidget* indicator = build_indicator();
  GtkWidget* bar = build_prompt(state, indicator);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), indicator);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(state->web_view);
  add_all_frames_script(content, kReportScript, kPermissionWorld);
  add_all_frames_script(content, kAnnounceScript, nullptr);
  const std::string message_signal = std::string("script-message-received::") + kOriginHandler;
  g_signal_connect_object(content, message_signal.c_str(), G_CALLBACK(on_asker_reported), bar, kNoFlags);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kOriginHandler,
                                                                       kPermissionWorld);

  GObject* web_view = G_OBJECT(state->web_view);
  g_signal_connect_object(web_view, "permission-request", G_CALLBACK(on_permission_request), bar, kNoFlags);
  g_signal_connect_object(web_view, "load-changed", G_CALLBACK(on_load_changed), bar, kNoFlags);
  g_signal_connect_object(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), bar,
                          kNoFlags);
  for (const char* property : {"notify::camera-capture-state", "notify::microphone-capture-state",
                               "notify::display-capture-state"}) {
    g_signal_connect_object(web_view, property, G_CALLBACK(on_capture_state_changed), bar, kNoFlags);
  }
}

}  // namespace mervo::platform::gtk
