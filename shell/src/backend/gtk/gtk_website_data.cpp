// Where the engine keeps website data: cookies, local storage, IndexedDB and
// caches, in per-application folders under the user's data and cache
// directories, readable by the user only. Cookies with an expiry are kept
// in an SQLite file there; session cookies stay in memory and end with the
// process.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kGroupAndOtherBits = 077;

constexpr const char* kCookieFileName = "cookies.sqlite";

std::string build_path(const char* parent, const std::string& child) {
  gchar* joined = g_build_filename(parent, child.c_str(), nullptr);
  std::string path = joined;
  g_free(joined);
  return path;
}

// Creates the folder (and missing parents) for the user only, and takes
// group and other access away from one that an earlier run left open.
void prepare_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), kPrivateFolderMode) != 0) return;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return;
  if (info.st_mode & kGroupAndOtherBits) chmod(path.c_str(), kPrivateFolderMode);
}

// Creates the file empty for the user only (an empty file is an empty
// SQLite database), or narrows an existing one. SQLite gives its journal
// files the mode of the database file.
void prepare_private_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & kGroupAndOtherBits)) {
    fchmod(fd, kPrivateFileMode);
  }
  close(fd);
}

}  // namespace

WebKitWebsiteDataManager* make_website_data_manager(const std::string& application_folder) {
  std::string data_dir = build_path(g_get_user_data_dir(), application_folder);
  std::string cache_dir = build_path(g_get_user_cache_dir(), application_folder);
  prepare_private_folder(data_dir);
  prepare_private_folder(cache_dir);

  auto* data_manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr));

  std::string cookie_file = build_path(data_dir.c_str(), kCookieFileName);
  prepare_private_file(cookie_file);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
                                               cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return data_manager;
}

}  // namespace mervo::platform::gtk
