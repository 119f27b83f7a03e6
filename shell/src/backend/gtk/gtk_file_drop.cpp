// Files dragged onto the window from other applications. The web view
// would otherwise open a dropped file in place of the page; here such drags
// stop before the engine sees them and become window events: enter (with
// the paths), over, drop (with the paths) and leave.
//
// The page hears the same drag as in a browser tab, from the script world's
// file-drop script (platform::kFileDropWorldGlobal): the engine itself never
// gives a page the files of another application's drag. When the page takes
// the drop, the files are read here without blocking and their bytes held
// until the world's script fetches them over the web view's scheme. A drop
// of a folder, of an unreadable file or of more than kMaxDropBytes fails
// whole, with one message in the page's console.
//
// GTK asks for a drag's data asynchronously, so the paths of a new drag are
// requested on its first motion and drag-enter is reported when they
// arrive. GTK emits drag-leave just before drag-drop; leave is therefore
// reported from an idle callback that a drop in the same dispatch cancels.

#include <sys/random.h>

#include <cstdint>
#include <cstdio>

#include "backend/gtk/gtk_internal.h"
#include "platform/file_drop.h"

namespace mervo::platform::gtk {

// The bytes of a dropped file list, one file after another, served once.
struct HeldFileDrop {
  std::string id;
  std::vector<GBytes*> files;
  HeldFileDrop() = default;
  HeldFileDrop(const HeldFileDrop&) = delete;
  HeldFileDrop& operator=(const HeldFileDrop&) = delete;
  ~HeldFileDrop() {
    for (GBytes* bytes : files) g_bytes_unref(bytes);
  }
};

namespace {

constexpr std::uint64_t kMaxDropBytes = std::uint64_t{1} << 30;
constexpr const char* kDropFailure = "Mervo: the dropped files were not handed to the page: ";

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another application that offers files.
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // from inside this process
  (void)widget;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

PhysicalPosition drag_position(GtkWidget* widget, int x, int y) {
  const int scale = window_scale(widget);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// text (UTF-8) as a JavaScript string literal.
std::string script_string(std::string_view text) {
  std::string literal = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '"' || text[i] == '\\') {
      literal += '\\';
      literal += text[i];
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      literal += escaped;
    } else if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // Line and paragraph separators would end the literal in older engines.
      literal += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      literal += text[i];
    }
  }
  return literal + "\"";
}

// The file's name as the page shows it: valid UTF-8 whatever the bytes.
std::string display_name(const std::string& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  std::string text = name;
  g_free(name);
  return text;
}

// The MIME type of a file from its name and, when given, its first bytes;
// empty when unknown, as a browser leaves it.
std::string mime_type(const std::string& name, const guchar* data, gsize size) {
  gchar* content_type = g_content_type_guess(name.c_str(), data, size, nullptr);
  std::string type;
  if (!g_content_type_is_unknown(content_type)) {
    if (gchar* mime = g_content_type_get_mime_type(content_type)) {
      type = mime;
      g_free(mime);
    }
  }
  g_free(content_type);
  return type;
}

std::string world_call(std::string_view function, const std::string& arguments) {
  return "window." + std::string(kFileDropWorldGlobal) + "." + std::string(function) + "(" + arguments + ")";
}

void run_in_world(WindowState& state, const std::string& script, GAsyncReadyCallback done = nullptr,
                  gpointer data = nullptr) {
  webkit_web_view_evaluate_javascript(state.web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      state.script_world.c_str(), nullptr, nullptr, done, data);
}

// The pointer of the drag in the page's CSS pixels.
std::string page_point(const WindowState& state) {
  const double zoom = webkit_web_view_get_zoom_level(state.web_view);
  const double scale = zoom > 0 ? zoom : 1;
  return std::to_string(state.file_drag.x / scale) + ", " + std::to_string(state.file_drag.y / scale);
}

bool page_hears_drags(const WindowState& state) { return !state.script_world.empty(); }

void page_drag_entered(WindowState& state) {
  if (!page_hears_drags(state)) return;
  std::string files = "[";
  for (const std::string& path : state.file_drag.paths) {
    const std::string name = display_name(path);
    if (files.size() > 1) files += ", ";
    files += "{name: " + script_string(name) + ", type: " + script_string(mime_type(name, nullptr, 0)) + "}";
  }
  run_in_world(state, world_call("enter", files + "], " + page_point(state)));
}

void page_drag_moved(WindowState& state) {
  if (page_hears_drags(state)) run_in_world(state, world_call("over", page_point(state)));
}

void page_drag_left(WindowState& state) {
  if (page_hears_drags(state)) run_in_world(state, world_call("leave", ""));
}

// --- Reading the files of a drop the page took ---

struct DroppedFile {
  std::string path;
  std::string name;
  std::string type;
  gint64 last_modified = 0;  // milliseconds since the epoch
  GBytes* bytes = nullptr;
};

struct DropRead {
  std::weak_ptr<WindowState> state;
  unsigned number = 0;
  std::vector<DroppedFile> files;
  std::size_t next = 0;
  std::uint64_t total = 0;
  DropRead() = default;
  DropRead(const DropRead&) = delete;
  DropRead& operator=(const DropRead&) = delete;
  ~DropRead() {
    for (DroppedFile& file : files) {
      if (file.bytes != nullptr) g_bytes_unref(file.bytes);
    }
  }
};

void fail_drop(std::unique_ptr<DropRead> read, const std::string& reason) {
  const std::shared_ptr<WindowState> state = read->state.lock();
  if (!state || state->destroyed) return;
  const std::string console = "console.error(" + script_string(kDropFailure + reason) + ")";
  webkit_web_view_evaluate_javascript(state->web_view, console.c_str(), static_cast<gssize>(console.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  run_in_world(*state, world_call("cancel", std::to_string(read->number)));
}

std::string random_id() {
  unsigned char random[16];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  std::string id;
  for (const unsigned char byte : random) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    id += digits;
  }
  return id;
}

void deliver_drop(std::unique_ptr<DropRead> read) {
  const std::shared_ptr<WindowState> state = read->state.lock();
  if (!state || state->destroyed) return;
  auto held = std::make_shared<HeldFileDrop>();
  held->id = random_id();
  if (held->id.empty()) {
    fail_drop(std::move(read), "no random number for the transfer");
    return;
  }
  std::string files = "[";
  for (DroppedFile& file : read->files) {
    if (files.size() > 1) files += ", ";
    files += "{name: " + script_string(file.name) + ", type: " + script_string(file.type) +
             ", lastModified: " + std::to_string(file.last_modified) +
             ", size: " + std::to_string(g_bytes_get_size(file.bytes)) + "}";
    held->files.push_back(std::exchange(file.bytes, nullptr));
  }
  state->held_file_drop = held;
  run_in_world(*state, world_call("deliver", std::to_string(read->number) + ", " + script_string(held->id) +
                                                 ", " + files + "]"));
}

void read_next_file(std::unique_ptr<DropRead> read);

void on_file_loaded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DropRead> read(static_cast<DropRead*>(data));
  DroppedFile& file = read->files[read->next];
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, &error)) {
    const std::string reason = "\"" + file.name + "\" could not be read (" + error->message + ")";
    g_error_free(error);
    fail_drop(std::move(read), reason);
    return;
  }
  file.bytes = g_bytes_new_take(contents, length);
  read->total += length;
  if (read->total > kMaxDropBytes) {
    fail_drop(std::move(read), "together they are larger than 1 GiB");
    return;
  }
  const auto* start = static_cast<const guchar*>(g_bytes_get_data(file.bytes, nullptr));
  file.type = mime_type(file.name, start, std::min<gsize>(length, 4096));
  ++read->next;
  read_next_file(std::move(read));
}

void read_next_file(std::unique_ptr<DropRead> read) {
  if (read->next == read->files.size()) {
    deliver_drop(std::move(read));
    return;
  }
  GFile* file = g_file_new_for_path(read->files[read->next].path.c_str());
  g_file_load_contents_async(file, nullptr, on_file_loaded, read.release());
  g_object_unref(file);
}

void query_next_file(std::unique_ptr<DropRead> read);

// Every file is looked at before any is read: a folder or a drop over the
// limit fails before a byte is read.
void on_file_queried(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DropRead> read(static_cast<DropRead*>(data));
  DroppedFile& file = read->files[read->next];
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info_finish(G_FILE(source), result, &error);
  if (info == nullptr) {
    const std::string reason = "\"" + file.name + "\" could not be read (" + error->message + ")";
    g_error_free(error);
    fail_drop(std::move(read), reason);
    return;
  }
  const GFileType type = g_file_info_get_file_type(info);
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info));
  file.last_modified =
      static_cast<gint64>(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED) * 1000 +
                          g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC) / 1000);
  g_object_unref(info);
  if (type == G_FILE_TYPE_DIRECTORY) {
    fail_drop(std::move(read), "\"" + file.name + "\" is a folder");
    return;
  }
  if (type != G_FILE_TYPE_REGULAR) {
    fail_drop(std::move(read), "\"" + file.name + "\" is not a regular file");
    return;
  }
  read->total += size;
  if (read->total > kMaxDropBytes) {
    fail_drop(std::move(read), "together they are larger than 1 GiB");
    return;
  }
  ++read->next;
  query_next_file(std::move(read));
}

void query_next_file(std::unique_ptr<DropRead> read) {
  if (read->next == read->files.size()) {
    read->next = 0;
    read->total = 0;
    read_next_file(std::move(read));
    return;
  }
  GFile* file = g_file_new_for_path(read->files[read->next].path.c_str());
  g_file_query_info_async(
      file,
      G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_TIME_MODIFIED
                                     "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
      G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, on_file_queried, read.release());
  g_object_unref(file);
}

// The page's answer to the drop: true when it took it.
void on_drop_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DropRead> read(static_cast<DropRead*>(data));
  JSCValue* answer = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (answer == nullptr) return;
  const bool taken = jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
  g_object_unref(answer);
  if (taken && !read->files.empty()) query_next_file(std::move(read));
}

void page_dropped(WindowState& state) {
  if (!page_hears_drags(state)) return;
  auto read = std::make_unique<DropRead>();
  read->state = state.weak_from_this();
  read->number = ++state.file_drops;
  for (const std::string& path : state.file_drag.paths) {
    read->files.push_back(DroppedFile{path, display_name(path), {}, 0, nullptr});
  }
  const std::string script = world_call("drop", std::to_string(read->number) + ", " + page_point(state));
  run_in_world(state, script, on_drop_answered, read.release());
}

void report(WindowState& state, WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  event.paths = state.file_drag.paths;
  event.position = state.file_drag.position;
  report_window_event(state, event);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  auto& drag = state->file_drag;
  if (drag.context != context) {
    drag = WindowState::FileDrag{};
    drag.context = context;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  }
  drag.position = drag_position(widget, x, y);
  drag.x = x;
  drag.y = y;
  if (drag.entered) {
    report(*state, WindowEvent::Kind::file_drag_moved);
    page_drag_moved(*state);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

gboolean report_leave_unless_dropped(gpointer data) {
  WindowState* state = static_cast<std::shared_ptr<WindowState>*>(data)->get();
  auto& drag = state->file_drag;
  if (!state->destroyed && drag.context != nullptr && !drag.dropping) {
    const bool entered = drag.entered;
    drag = WindowState::FileDrag{};
    if (entered) {
      report(*state, WindowEvent::Kind::file_drag_left);
      page_drag_left(*state);
    }
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->file_drag.context != context) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, report_leave_unless_dropped,
                  new std::shared_ptr<WindowState>(state->shared_from_this()),
                  [](gpointer held) { delete static_cast<std::shared_ptr<WindowState>*>(held); });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto& drag = state->file_drag;
  if (drag.context != context) return FALSE;
  drag.dropping = true;
  drag.position = drag_position(widget, x, y);
  drag.x = x;
  drag.y = y;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto& drag = state->file_drag;
  if (drag.context != context) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  drag.paths = local_paths(selection);
  if (drag.dropping) {
    // The page hears the drop even if the paths came before enter did.
    if (!drag.entered) {
      report(*state, WindowEvent::Kind::file_drag_entered);
      page_drag_entered(*state);
    }
    report(*state, WindowEvent::Kind::file_dropped);
    gtk_drag_finish(context, TRUE, FALSE, time);
    page_dropped(*state);
    drag = WindowState::FileDrag{};
    return;
  }
  if (!drag.entered) {
    drag.entered = true;
    report(*state, WindowEvent::Kind::file_drag_entered);
    page_drag_entered(*state);
  }
}

}  // namespace

bool answer_file_drop_request(WindowState& state, WebKitURISchemeRequest* request) {
  const std::string prefix = "/" + std::string(kFileDropPath) + "/";
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == nullptr || !g_str_has_prefix(path, prefix.c_str())) return false;
  const std::shared_ptr<HeldFileDrop> held = state.held_file_drop;
  if (!held || held->id != path + prefix.size()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such drop");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return true;
  }
  state.held_file_drop.reset();  // served once
  GInputStream* stream = g_memory_input_stream_new();
  gint64 length = 0;
  for (GBytes* bytes : held->files) {
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    length += static_cast<gint64>(g_bytes_get_size(bytes));
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  return true;
}

void connect_file_drop_signals(WindowState& state) {
  GtkWidget* web_view = GTK_WIDGET(state.web_view);
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_drag_motion), &state);
  g_signal_connect(web_view, "drag-leave", G_CALLBACK(on_drag_leave), &state);
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);
}

}  // namespace mervo::platform::gtk
