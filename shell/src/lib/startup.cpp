#include "lib/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/commands/shell_open.h"
#include "bridge/page_scripts.h"
#include "lib/application_menu.h"
#include "lib/main_window.h"
#include "lib/start_drag.h"
#include "runtime/assembly.h"
#include "runtime/run.h"

namespace mervo::desktop {
namespace {

constexpr std::size_t kContextThreadStackBytes = std::size_t{8} * 1024 * 1024;
// Thread names hold at most 15 characters.
constexpr const char* kContextThreadName = "mervo-ctx-build";

// The shell plugin and its page script (outside links open in the default
// browser).
runtime::Plugin shell_plugin(const std::shared_ptr<platform::Launcher>& launcher,
                             std::shared_ptr<bridge::OpenRule> rule) {
  return bridge::make_shell_plugin(bridge::shell_plugin_script(), launcher, std::move(rule));
}

// The shell's own page command handler: it knows `start_drag`.
runtime::PageCommandHandler shell_page_command_handler() { return handle_page_command; }

// A new window the page asks for opens in the default browser under the
// shell plugin's open rule, like an outside link; anything else is refused.
Status setup(runtime::App& app, std::shared_ptr<platform::Launcher> launcher,
             std::shared_ptr<const bridge::OpenRule> rule) {
  // The menu comes first: nothing is shown when it cannot be installed.
  if (Status menu = install_application_menu(app); !menu) return menu;
  auto window = build_main_window(
      app, [launcher = std::move(launcher), rule = std::move(rule)](const std::string& url) {
        if (Status opened = bridge::open_new_window_request(*rule, launcher.get(), url); !opened) {
          std::fprintf(stderr, "mervo: %s\n", opened.error().message.c_str());
        }
      });
  if (!window) return window.error();
  return {};
}

struct ContextThread {
  std::function<Result<config::ShellContext>()> build;
  std::optional<Result<config::ShellContext>> result;
};

void* build_context_on_thread(void* raw) {
  auto* job = static_cast<ContextThread*>(raw);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->result.emplace(job->build());
  } catch (const std::exception& e) {
    job->result.emplace(make_error(e.what()));
  } catch (...) {
    job->result.emplace(make_error("unknown failure"));
  }
  return nullptr;
}

config::ShellContext build_context_on_dedicated_thread(std::function<Result<config::ShellContext>()> build) {
  ContextThread job{std::move(build), std::nullopt};
  pthread_attr_t attributes;
  int status = pthread_attr_init(&attributes);
  if (status == 0) status = pthread_attr_setstacksize(&attributes, kContextThreadStackBytes);
  pthread_t thread;
  if (status == 0) status = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(status));
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::string reason = job.result ? job.result->error().message : "the thread ended without a result";
    fatal("failed to create the built-in shell context: " + reason);
  }
  return std::move(*job.result).value();
}

}  // namespace

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

StartupDependencies shipped_dependencies() {
  return StartupDependencies{
      .build_context = config::build_shell_context,
      .make_backend = platform::make_backend,
      .make_launcher = platform::make_launcher,
  };
}

void start_up(StartupDependencies dependencies) {
  std::shared_ptr<platform::Launcher> launcher = dependencies.make_launcher();
  runtime::Assembly assembly;
  auto open_rule = std::make_shared<bridge::OpenRule>(*bridge::OpenRule::from_setting(nullptr));
  assembly.register_plugin(shell_plugin(launcher, open_rule));
  for (bridge::Plugin& plugin : dependencies.extra_plugins) assembly.register_plugin(std::move(plugin));
  assembly.set_page_command_handler(shell_page_command_handler());
  assembly.set_menu_actions(shell_menu_actions(launcher));
  // A page's About item names its own website: it opens as the shell
  // plugin's open command would open it, under the same rule.
  assembly.set_link_opener([launcher, open_rule](const std::string& link) {
    if (Status opened = bridge::open_dialog_link(*open_rule, launcher.get(), link); !opened) {
      std::fprintf(stderr, "mervo: %s\n", opened.error().message.c_str());
    }
  });
  assembly.set_setup_hook(
      [launcher, open_rule](runtime::App& app) { return setup(app, launcher, open_rule); });

  config::ShellContext context = build_context_on_dedicated_thread(std::move(dependencies.build_context));

  std::unique_ptr<platform::Backend> backend = dependencies.make_backend();
  backend->set_application_id(context.config.identifier);
  // A second start brings this one's window forward instead of opening a
  // second window on the same account.
  platform::Backend* running = backend.get();
  backend->set_single_instance([running] {
    if (auto window = running->find_window(kMainWindowLabel)) reveal_and_focus(**window);
  });
  runtime::RunFailure failure = runtime::run(std::move(assembly), std::move(context), std::move(backend));
  if (failure.kind == runtime::RunFailure::Kind::setup) {
    fatal("Failed to setup app: " + failure.describe());
  }
  fatal("error while running the window shell: " + failure.describe());
}

}  // namespace mervo::desktop
