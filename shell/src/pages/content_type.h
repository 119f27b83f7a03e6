#pragma once
// Content types of local pages: from the leading bytes first, then from the
// requested path's extension.

#include <optional>
#include <string>
#include <string_view>

namespace mervo::pages {

// WHATWG MIME Sniffing Standard section rules-for-identifying-an-unknown-mime-type
// with the sniff-scriptable flag set. Returns the matched signature's type,
// or "text/plain" when nothing matched and no binary data byte occurs, or
// "application/octet-stream" when nothing matched and one does.
std::string sniff_unknown_mime_type(std::string_view resource_header);

// The type for a known file extension of path (case-insensitive), if any.
std::optional<std::string> mime_type_for_extension(std::string_view path);

// The content type a local page is served with: a matched signature wins;
// otherwise a known extension of requested_path decides; otherwise
// "text/html", except that binary data keeps "application/octet-stream".
std::string local_page_content_type(std::string_view bytes, std::string_view requested_path);

}  // namespace mervo::pages
