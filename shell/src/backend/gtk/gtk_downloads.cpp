// Downloads: saved into the user's download folder (<home>/Downloads when
// none is set) under a name that nothing else holds. The engine writes to
// a partial file that this shell has just created for it; only a complete
// download is moved to its final name, and that move never replaces a file.
// A failed or cancelled download removes its partial file and nothing else.
//
// Before any of that, a download must be allowed (common/download_consent):
// the engine does not say which frame started one, so the starter is the
// origin of the download's referrer (of a blob: address, the origin inside
// it), and the user's action is that of the latest navigation to the same
// address. Refused downloads are cancelled before a destination exists, so
// nothing is written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "backend/gtk/gtk_internal.h"
#include "common/download_consent.h"
#include "common/download_names.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kFilesKey = "mervo-download-files";
constexpr const char* kPolicyKey = "mervo-download-policy";
// Navigations remembered per web view to find a download's user action.
constexpr std::size_t kRememberedNavigations = 64;
// Downloads of one origin that may wait for the user's answer; a page that
// starts more while the question is open has the rest refused. Each one
// waiting holds a connection open, of the engine's six per host.
constexpr std::size_t kMaxWaitingDownloads = 4;
// Enough for any folder a person keeps; past it the download is refused
// rather than searching on.
constexpr unsigned kMaxVariants = 10000;

struct DownloadFiles {
  std::string folder;
  std::string base_name;     // the safe name the server or the page suggested
  std::string partial_path;  // created by this shell, empty until then
  bool failed = false;
};

bool is_directory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The download folder, created (for the user alone) when missing; empty
// when there is none. Never the home folder unless the user named it.
std::string download_folder() {
  auto folder = linux_dirs::download_directory(linux_dirs::system_environment());
  if (!folder) return {};
  if (!is_directory(*folder) && mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return {};
  return is_directory(*folder) ? *folder : std::string();
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Creates the partial file of the first variant whose final name is free.
// The file is created exclusively, so no file of the user's is ever taken.
bool create_partial_file(DownloadFiles& files) {
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    const std::string final_path = files.folder + "/" + downloads::name_variant(files.base_name, n);
    if (exists(final_path)) continue;
    const std::string partial_path = final_path + std::string(downloads::kPartialSuffix);
    const int fd = open(partial_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    close(fd);
    files.partial_path = partial_path;
    return true;
  }
  return false;
}

// Moves the partial file to the first free final name; answers that name's
// path, or an empty text when no name could be taken.
std::string move_to_final_name(const DownloadFiles& files) {
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    const std::string final_path = files.folder + "/" + downloads::name_variant(files.base_name, n);
    if (renameat2(AT_FDCWD, files.partial_path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) ==
        0) {
      return final_path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

void remove_partial_file(const DownloadFiles& files) {
  if (!files.partial_path.empty()) unlink(files.partial_path.c_str());
}

// A desktop notification on the session bus, when there is one; nothing
// waits for it and a missing notification service is no error.
void notify_user(const std::string& summary, const std::string& body) {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", "Mervo", 0u, "folder-download", summary.c_str(),
                                       body.c_str(), &actions, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

// One line in the shell's log for each download that ends.
void log_line(const std::string& line) { std::fprintf(stderr, "mervo: %s\n", line.c_str()); }

// Chooses the destination: a partial file under a free name.
void save(WebKitDownload* download, DownloadFiles& files) {
  files.folder = download_folder();
  if (files.folder.empty() || !create_partial_file(files)) {
    files.failed = true;
    log_line("download failed: \"" + files.base_name + "\" found no folder or free name to save under");
    notify_user("Download failed", "\"" + files.base_name + "\" could not be saved.");
    webkit_download_cancel(download);
    return;
  }
  gchar* uri = g_filename_to_uri(files.partial_path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);  // only ever the file created just now
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

void refuse(WebKitDownload* download, DownloadFiles& files, const std::string& reason) {
  files.failed = true;
  log_line("download refused: \"" + files.base_name + "\" " + reason);
  webkit_download_cancel(download);
}

// scheme://host[:port] of address, the port only when not the scheme's
// default; empty when address has no such origin.
std::string origin_of(const char* address) {
  if (address == nullptr) return {};
  GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  std::string origin;
  if (const char* host = g_uri_get_host(uri); host != nullptr && *host != '\0') {
    const std::string scheme = g_uri_get_scheme(uri);
    origin = scheme + "://" + host;
    const int port = g_uri_get_port(uri);
    const bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    if (port > 0 && !default_port) origin += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

// What a web view's page did that downloads are judged by.
struct PagePolicy {
  std::string top_origin;                                // of the committed top page
  std::deque<std::pair<std::string, bool>> navigations;  // address, started by a user's action

  void note(const char* address, bool by_user) {
    if (address == nullptr) return;
    navigations.emplace_back(address, by_user);
    if (navigations.size() > kRememberedNavigations) navigations.pop_front();
  }

  bool started_by_user(const std::string& address) const {
    for (auto it = navigations.rbegin(); it != navigations.rend(); ++it) {
      if (it->first == address) return it->second;
    }
    return false;
  }
};

// For the whole run: origins that had their automatic download, the
// user's answers, and downloads waiting for an answer.
struct RunConsent {
  std::set<std::string> had_automatic;
  std::map<std::string, bool> answers;
  std::map<std::string, std::vector<WebKitDownload*>> waiting;
};

RunConsent& run_consent() {
  static RunConsent consent;
  return consent;
}

std::optional<std::string> initiator_origin(WebKitURIRequest* request) {
  const char* address = webkit_uri_request_get_uri(request);
  if (address != nullptr && g_str_has_prefix(address, "blob:")) {
    std::string origin = origin_of(address + 5);
    if (!origin.empty()) return origin;
    return std::nullopt;
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  std::string origin = origin_of(headers ? soup_message_headers_get_one(headers, "Referer") : nullptr);
  if (origin.empty()) return std::nullopt;
  return origin;
}

void answer_waiting(const std::string& origin, bool allowed) {
  RunConsent& consent = run_consent();
  consent.answers[origin] = allowed;
  std::vector<WebKitDownload*> downloads = std::move(consent.waiting[origin]);
  consent.waiting.erase(origin);
  for (WebKitDownload* download : downloads) {
    auto* files = static_cast<DownloadFiles*>(g_object_get_data(G_OBJECT(download), kFilesKey));
    if (files != nullptr && !files->failed) {
      if (allowed) {
        save(download, *files);
      } else {
        refuse(download, *files, "(the user blocked further downloads from " + origin + ")");
      }
    }
    g_object_unref(download);
  }
}

void wait_for_answer(WebKitDownload* download, DownloadFiles& files, WebKitWebView* web_view,
                     const std::string& origin) {
  std::vector<WebKitDownload*>& waiting = run_consent().waiting[origin];
  if (waiting.size() >= kMaxWaitingDownloads) {
    refuse(download, files, "(too many downloads from " + origin + " wait for the user's answer)");
    return;
  }
  waiting.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  if (waiting.size() > 1) return;  // the question is already open
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
  log_line("download waits: \"" + origin + "\" asks to download again");
  ask_about_downloads(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, origin,
                      [origin](bool allowed) { answer_waiting(origin, allowed); });
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer data) {
  auto* files = static_cast<DownloadFiles*>(data);
  files->base_name = downloads::safe_base_name(suggested_filename ? suggested_filename : "");
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  auto* page =
      web_view ? static_cast<PagePolicy*>(g_object_get_data(G_OBJECT(web_view), kPolicyKey)) : nullptr;
  if (page == nullptr) {  // the window is gone: nobody asked for it
    refuse(download, *files, "(its window is gone)");
    return TRUE;
  }
  RunConsent& consent = run_consent();
  WebKitURIRequest* request = webkit_download_get_request(download);
  downloads::DownloadStart start;
  start.initiator_origin = initiator_origin(request);
  start.top_origin = page->top_origin;
  start.user_gesture = page->started_by_user(webkit_uri_request_get_uri(request));
  start.origin_had_automatic_download = consent.had_automatic.contains(page->top_origin);
  if (auto answer = consent.answers.find(page->top_origin); answer != consent.answers.end()) {
    start.remembered_answer = answer->second;
  }
  switch (downloads::decide(start)) {
    case downloads::Consent::allow:
      if (!start.user_gesture) consent.had_automatic.insert(page->top_origin);
      save(download, *files);
      break;
    case downloads::Consent::refuse:
      if (start.initiator_origin == page->top_origin) {
        refuse(download, *files, "(the user blocked further downloads from " + page->top_origin + ")");
      } else {
        refuse(download, *files,
               "from " + start.initiator_origin.value_or("an unknown page") + " without a user action");
      }
      break;
    case downloads::Consent::ask:
      wait_for_answer(download, *files, web_view, page->top_origin);
      break;
  }
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* files = static_cast<DownloadFiles*>(data);
  if (files->failed) return;
  files->failed = true;
  remove_partial_file(*files);
  log_line("download failed: \"" + files->base_name + "\": " + (error ? error->message : "unknown error"));
  notify_user("Download failed", "\"" + files->base_name + "\" was not saved.");
}

// Also emitted after a failure.
void on_download_finished(WebKitDownload*, gpointer data) {
  auto* files = static_cast<DownloadFiles*>(data);
  if (files->failed || files->partial_path.empty()) return;
  const std::string final_path = move_to_final_name(*files);
  if (final_path.empty()) {
    remove_partial_file(*files);
    log_line("download failed: \"" + files->base_name + "\" found no free name");
    notify_user("Download failed", "\"" + files->base_name + "\" could not be saved.");
    return;
  }
  files->partial_path.clear();
  log_line("download saved: " + final_path);
  notify_user("Download complete", "Saved to " + final_path);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* files = new DownloadFiles;
  g_object_set_data_full(G_OBJECT(download), kFilesKey, files,
                         [](gpointer data) { delete static_cast<DownloadFiles*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), files);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), files);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), files);
}

gboolean on_policy_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  if (request == nullptr) return FALSE;
  static_cast<PagePolicy*>(data)->note(webkit_uri_request_get_uri(request),
                                       webkit_navigation_action_is_user_gesture(action) != FALSE);
  return FALSE;
}

// The context menu's download items start downloads with neither a
// navigation nor a referrer; what the user right-clicked is theirs to save.
// A page's own later navigation to the same address is noted after this
// one, so it is judged as the page's.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
  auto* page = static_cast<PagePolicy*>(data);
  if (webkit_hit_test_result_context_is_link(hit)) page->note(webkit_hit_test_result_get_link_uri(hit), true);
  if (webkit_hit_test_result_context_is_image(hit))
    page->note(webkit_hit_test_result_get_image_uri(hit), true);
  if (webkit_hit_test_result_context_is_media(hit))
    page->note(webkit_hit_test_result_get_media_uri(hit), true);
  return FALSE;
}

void on_page_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<PagePolicy*>(data)->top_origin = origin_of(webkit_web_view_get_uri(web_view));
  }
}

}  // namespace

void connect_download_signals(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void connect_download_policy(WebKitWebView* web_view) {
  auto* page = new PagePolicy;
  g_object_set_data_full(G_OBJECT(web_view), kPolicyKey, page,
                         [](gpointer data) { delete static_cast<PagePolicy*>(data); });
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_policy_decision), page);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_page_load_changed), page);
  g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), page);
}

}  // namespace mervo::platform::gtk
