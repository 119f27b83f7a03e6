#pragma once
// Whether a download may start on its own. A user's click starts any
// download. Without one, only the top page's own origin may start one: its
// first goes ahead, later ones wait for the user's answer, which holds for
// that origin until the shell ends. Counting per origin rather than per
// page keeps a page from earning a new free download by reloading.

#include <cstdint>
#include <optional>
#include <string>

namespace mervo::downloads {

enum class Consent : std::uint8_t { allow, refuse, ask };

struct DownloadStart {
  // The origin of the document that started the download; nullopt when
  // the engine does not tell (no referrer, a data: address).
  std::optional<std::string> initiator_origin;
  std::string top_origin;  // of the page in the window
  bool user_gesture = false;
  // Whether top_origin has had its one automatic download in this run.
  bool origin_had_automatic_download = false;
  // The user's earlier answer for top_origin, if any.
  std::optional<bool> remembered_answer;
};

Consent decide(const DownloadStart& start);

}  // namespace mervo::downloads
