#pragma once
// Bytes calls waiting for their bytes: the call came through the
// transport's world with the invoke key and was admitted; the page uploads
// the bytes itself next, naming the ticket it was told, so that they never
// pass through the world. Shared by every web view, bounded; what a web
// view's document left waiting goes when the document does.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/page_call.h"

namespace mervo::bridge {

class PendingUploads {
 public:
  // A page uploads right after it is told the ticket; beyond this many
  // waiting, a bytes call is sent inline instead.
  static constexpr std::size_t kCapacity = 64;

  struct Pending {
    KeyAdmission admitted;
    PageCall call;
  };

  // The ticket under which the call waits, or none when the store is full.
  std::optional<std::string> hold(KeyAdmission admitted, PageCall call);
  // Removes and returns the call waiting under ticket for a page of this web
  // view.
  std::optional<Pending> take(std::string_view ticket, std::string_view webview_label);
  void release_webview(std::string_view webview_label);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Pending, std::less<>> waiting_;
};

}  // namespace mervo::bridge
