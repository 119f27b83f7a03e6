// The end of the application: closing every window, and the termination
// signals (SIGTERM at logout or shutdown, SIGINT from a terminal, SIGHUP when
// the terminal goes), which take the same path as closing the last window,
// so that the engine's processes see the shell go and write what pages
// stored. Quit from the user asks each page first; the signals do not.

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler, read by the event loop.
int end_signal_pipe[2] = {-1, -1};
std::atomic<int> end_signal_count{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler counts without a lock");

// Async-signal-safe. The first signal wakes the event loop; a second one,
// while the application is still ending, ends the process at once, as the
// signal would by default.
void on_end_signal(int number) {
  if (end_signal_count.fetch_add(1) > 0) {
    signal(number, SIG_DFL);
    raise(number);
    return;
  }
  unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t written = write(end_signal_pipe[1], &byte, 1);
}

gboolean on_end_signal_readable(gint fd, GIOCondition, gpointer data) {
  unsigned char byte = 0;
  [[maybe_unused]] ssize_t got = read(fd, &byte, 1);
  static_cast<GtkBackend*>(data)->close_windows_and_quit(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkBackend::install_end_signal_handlers() {
  GError* error = nullptr;
  if (!g_unix_open_pipe(end_signal_pipe, FD_CLOEXEC, &error)) {
    // Without the pipe the signals keep their default: the process ends.
    g_error_free(error);
    return;
  }
  g_unix_set_fd_nonblocking(end_signal_pipe[1], TRUE, nullptr);
  g_unix_fd_add(end_signal_pipe[0], G_IO_IN, on_end_signal_readable, this);

  sigset_t signals;
  sigemptyset(&signals);
  for (int number : kEndSignals) sigaddset(&signals, number);
  struct sigaction action = {};
  action.sa_handler = on_end_signal;
  action.sa_mask = signals;
  action.sa_flags = SA_RESTART;
  for (int number : kEndSignals) sigaction(number, &action, nullptr);
}

void GtkBackend::close_windows_and_quit(int exit_code) {
  if (!on_ui_thread()) {
    post_to_ui([this, exit_code] { close_windows_and_quit(exit_code); });
    return;
  }
  closing_exit_code_ = exit_code;
  closing_all_ = true;
  std::vector<std::shared_ptr<WindowState>> open_windows;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, state] : windows_) open_windows.push_back(state);
  }
  if (open_windows.empty()) {
    quit(exit_code);
    return;
  }
  // Each window goes as by its close button; the last one ends the loop
  // (forget_window).
  for (const auto& state : open_windows) {
    if (!state->destroyed && state->window) gtk_widget_destroy(state->window);
  }
}

void GtkBackend::quit_asking_pages() {
  if (closing_all_) return;
  quit_asking_pages_ = true;
  for (const auto& state : window_states()) {
    if (state->destroyed) continue;
    if (state->web_view == nullptr) {
      state->quit_answer = WindowState::QuitAnswer::agreed;
      continue;
    }
    // The engine asks the page's beforeunload handlers, and the user when
    // one objects; the web view's close signal is the page's yes.
    state->quit_answer = WindowState::QuitAnswer::asked;
    webkit_web_view_try_close(state->web_view);
  }
  quit_once_every_page_agreed();
}

void GtkBackend::page_answered_quit(WindowState& state, bool leave) {
  if (state.quit_answer != WindowState::QuitAnswer::asked) return;
  if (leave) {
    state.quit_answer = WindowState::QuitAnswer::agreed;
    quit_once_every_page_agreed();
    return;
  }
  // One page staying keeps them all: the pages that agreed stay open, and
  // the next quit asks each again.
  quit_asking_pages_ = false;
  for (const auto& other : window_states()) other->quit_answer = WindowState::QuitAnswer::none;
}

void GtkBackend::quit_once_every_page_agreed() {
  if (!quit_asking_pages_ || closing_all_) return;
  for (const auto& state : window_states()) {
    if (!state->destroyed && state->quit_answer != WindowState::QuitAnswer::agreed) return;
  }
  quit_asking_pages_ = false;
  close_windows_and_quit(0);
}

}  // namespace mervo::platform::gtk
