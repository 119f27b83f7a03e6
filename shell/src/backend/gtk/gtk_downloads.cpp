// Downloads: saved into the user's download folder (the home folder when
// there is none) under a name that nothing else holds. The engine writes to
// a partial file that this shell has just created for it; only a complete
// download is moved to its final name, and that move never replaces a file.
// A failed or cancelled download removes its partial file and nothing else.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend/gtk/gtk_internal.h"
#include "common/download_names.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kPartialSuffix = ".part";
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

std::string download_folder() {
  const linux_dirs::DirectoryEnvironment environment = linux_dirs::system_environment();
  if (auto folder = linux_dirs::base_directory(BaseDirectory::download, "", environment);
      folder && is_directory(*folder)) {
    return *folder;
  }
  if (auto home = linux_dirs::base_directory(BaseDirectory::home, "", environment);
      home && is_directory(*home)) {
    return *home;
  }
  return {};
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
    const std::string partial_path = final_path + kPartialSuffix;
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

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer data) {
  auto* files = static_cast<DownloadFiles*>(data);
  files->folder = download_folder();
  files->base_name = downloads::safe_base_name(suggested_filename ? suggested_filename : "");
  if (files->folder.empty() || !create_partial_file(*files)) {
    files->failed = true;
    log_line("download failed: \"" + files->base_name + "\" found no folder or free name to save under");
    notify_user("Download failed", "\"" + files->base_name + "\" could not be saved.");
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(files->partial_path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);  // only ever the file created just now
  webkit_download_set_destination(download, uri);
  g_free(uri);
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
  g_object_set_data_full(G_OBJECT(download), "mervo-download-files", files,
                         [](gpointer data) { delete static_cast<DownloadFiles*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), files);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), files);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), files);
}

}  // namespace

void connect_download_signals(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace mervo::platform::gtk
