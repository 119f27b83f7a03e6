// The shell's own pages (scheme "mervo") are the shell's alone: a page or a
// frame of any origin cannot navigate there (its address would let it
// choose what the offline page retries, say), only the shell's own loads
// can, and an own page leaves only for where the shell allows.
//
// The shell's own pages are short-lived: the placeholder
// forwards the moment it is parsed. The engine keeps the previous page on
// screen until the next one has finished loading or shows enough content,
// and a navigation that starts while the placeholder is still loading cuts
// its load short, so the placeholder would never be painted for as long as
// the next page takes. Navigations away from an own page that is still
// loading therefore wait until it has finished and drawn a frame (or, where
// no frame comes, as in a hidden window, a short while).

#include <algorithm>
#include <cstring>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kHoldKey = "mervo-local-page-hold";
// Resolves after the frame that follows the call has been produced.
constexpr const char* kAfterNextFrame =
    "return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => "
    "resolve(true))));";
constexpr guint kFrameWaitLimitMs = 1000;
// The shell's loads whose navigation has not been decided yet: one that
// never gets a decision (replaced by a later one) is forgotten after these.
constexpr std::size_t kShellLoadsKept = 8;

struct LocalPageHold {
  bool own_page_loading = false;
  // The own page has finished; waiting for it to draw.
  bool drawing = false;
  WebKitPolicyDecision* held = nullptr;  // owned

  void release() {
    drawing = false;
    if (held == nullptr) return;
    WebKitPolicyDecision* decision = held;
    held = nullptr;
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  }
  ~LocalPageHold() {
    if (held != nullptr) g_object_unref(held);
  }
};

bool is_own_page(const char* uri) { return uri != nullptr && std::strncmp(uri, "mervo:", 6) == 0; }

LocalPageHold* hold_of(WebKitWebView* web_view) {
  return static_cast<LocalPageHold*>(g_object_get_data(G_OBJECT(web_view), kHoldKey));
}

// Whether uri is on one of the schemes the web view answers itself
// (the local pages, the bridge's transport).
bool on_shell_scheme(const WindowState& state, const char* uri) {
  if (uri == nullptr) return false;
  char* scheme = g_uri_parse_scheme(uri);
  if (scheme == nullptr) return false;
  char* lower = g_ascii_strdown(scheme, -1);
  bool own = state.scheme_handlers.contains(lower);
  g_free(lower);
  g_free(scheme);
  return own;
}

// Takes uri off the shell's loads; true when the shell asked for it.
bool take_shell_load(WindowState& state, const char* uri) {
  auto found = std::find(state.shell_loads.begin(), state.shell_loads.end(), uri);
  if (found == state.shell_loads.end()) return false;
  state.shell_loads.erase(found);
  return true;
}

// Refuses every navigation to the shell's own schemes but its own loads and
// an own page's own (a reload, the offline page's new fragment), and an own
// page's way out where may_leave_own_page says no. New windows never get
// here with such an address: the shell opens none.
gboolean on_guard_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* state = static_cast<WindowState*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (target == nullptr || take_shell_load(*state, target)) return FALSE;
  const bool showing_own_page = on_shell_scheme(*state, state->committed_url.c_str());
  bool allowed = true;
  if (on_shell_scheme(*state, target)) {
    allowed = showing_own_page && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  } else if (showing_own_page && state->may_leave_own_page) {
    allowed = state->may_leave_own_page(state->committed_url, target);
  }
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  state->backend->navigation_refused(target);
  return TRUE;
}

// Both ends of the wait for a frame hold a reference to the web view; the
// first to come releases the navigation.
void frame_drawn(WebKitWebView* web_view) {
  if (LocalPageHold* hold = hold_of(web_view); hold != nullptr && hold->drawing) hold->release();
  g_object_unref(web_view);
}

void on_frame_promise(GObject* source, GAsyncResult* result, gpointer) {
  auto* web_view = WEBKIT_WEB_VIEW(source);
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(web_view, result, nullptr)) {
    g_object_unref(value);
  }
  frame_drawn(web_view);
}

gboolean on_frame_wait_limit(gpointer data) {
  frame_drawn(WEBKIT_WEB_VIEW(data));
  return G_SOURCE_REMOVE;
}

void release_after_next_frame(WebKitWebView* web_view, LocalPageHold& hold) {
  hold.drawing = true;
  webkit_web_view_call_async_javascript_function(web_view, kAfterNextFrame, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_frame_promise, g_object_ref(web_view));
  g_timeout_add(kFrameWaitLimitMs, on_frame_wait_limit, g_object_ref(web_view));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* hold = static_cast<LocalPageHold*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !(hold->own_page_loading || hold->drawing)) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  // Another own page (a reload of this one, say) needs no wait.
  if (request != nullptr && is_own_page(webkit_uri_request_get_uri(request))) return FALSE;
  // A later navigation replaces an earlier one still waiting.
  if (hold->held != nullptr) {
    webkit_policy_decision_ignore(hold->held);
    g_object_unref(hold->held);
  }
  hold->held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
  return TRUE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* hold = static_cast<LocalPageHold*>(data);
  switch (event) {
    case WEBKIT_LOAD_COMMITTED:
      hold->own_page_loading = is_own_page(webkit_web_view_get_uri(web_view));
      hold->drawing = false;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (hold->own_page_loading) {
        hold->own_page_loading = false;
        release_after_next_frame(web_view, *hold);
      }
      break;
    default:
      break;
  }
}

// The page is gone: whatever was waiting for it goes ahead.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* hold = static_cast<LocalPageHold*>(data);
  hold->own_page_loading = false;
  hold->release();
}

}  // namespace

void load_from_shell(WindowState& state, const std::string& url) {
  state.shell_loads.push_back(url);
  if (state.shell_loads.size() > kShellLoadsKept) state.shell_loads.pop_front();
  webkit_web_view_load_uri(state.web_view, url.c_str());
}

void connect_local_pages(WindowState& state) {
  WebKitWebView* web_view = state.web_view;
  // First, so that a refused navigation is never held.
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_guard_navigation), &state);
  auto* hold = new LocalPageHold;
  g_object_set_data_full(G_OBJECT(web_view), kHoldKey, hold,
                         [](gpointer data) { delete static_cast<LocalPageHold*>(data); });
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), hold);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), hold);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), hold);
}

}  // namespace mervo::platform::gtk
