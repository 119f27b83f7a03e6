// The shell's own start-up, run against the end-to-end harness: the web
// engine goes through the harness's loopback proxy and trusts its test
// certificate for the test hosts (testing_backend.h). Everything else is
// the shipped sequence.
//
//   mervo_desktop_test_host --proxy http://127.0.0.1:PORT
//       [--certificate cert.pem] [--certificate-host HOST]...
//       [--fail-context-construction] [--record-launches FILE]
//       [--report-finished-loads] [--report-menus] [--hold-launches-while FILE]
//       [--permission-timeout SECONDS] [--report-startup]
//
// --record-launches: outside links and the open command are written to FILE
// (one JSON line each, see recording_launcher.h) instead of being opened.
// --hold-launches-while: an open request naming an application waits while
// FILE exists, so the call stays pending.
// --permission-timeout: a permission prompt denies after SECONDS instead of
// the shell's own time.
// --report-startup: "startup-step NAME SECONDS" lines on standard output at
// the start-up's main steps (testing_backend.h), for the start-up benchmark.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/shell_context.h"
#include "lib/startup.h"
#include "recording_launcher.h"
#include "testing_backend.h"

int main(int argc, char** argv) {
  const double entered = mervo::testing::startup_clock();
  mervo::testing::TestBackendOptions backend;
  bool fail_context = false;
  std::string launch_record;
  std::string launch_hold;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "test host: %s needs a value\n", argument.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (argument == "--proxy") {
      backend.proxy_uri = next();
    } else if (argument == "--certificate") {
      backend.certificate_pem_path = next();
    } else if (argument == "--certificate-host") {
      backend.certificate_hosts.push_back(next());
    } else if (argument == "--record-launches") {
      launch_record = next();
    } else if (argument == "--hold-launches-while") {
      launch_hold = next();
    } else if (argument == "--report-finished-loads") {
      backend.report_finished_loads = true;
    } else if (argument == "--report-menus") {
      backend.report_menus = true;
    } else if (argument == "--permission-timeout") {
      backend.permission_timeout_seconds = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
    } else if (argument == "--report-startup") {
      backend.report_startup = true;
    } else if (argument == "--fail-context-construction") {
      fail_context = true;
    } else {
      std::fprintf(stderr, "test host: unknown argument %s\n", argument.c_str());
      return 2;
    }
  }

  mervo::desktop::StartupDependencies dependencies = mervo::desktop::shipped_dependencies();
  if (backend.report_startup) {
    mervo::testing::enable_startup_reports();
    mervo::testing::report_startup_step("main", entered);
    dependencies.build_context = [build = dependencies.build_context] {
      mervo::testing::report_startup_step("context-begin");
      auto context = build();
      mervo::testing::report_startup_step("context-built");
      return context;
    };
  }
  if (fail_context) {
    dependencies.build_context = []() -> mervo::Result<mervo::config::ShellContext> {
      return mervo::make_error("the test host made context construction fail");
    };
  }
  dependencies.make_backend = [backend] {
    mervo::testing::report_startup_step("backend-made");
    return mervo::testing::make_test_backend(backend);
  };
  if (!launch_record.empty()) {
    dependencies.make_launcher = [launch_record, launch_hold] {
      return std::make_shared<mervo::testing::RecordingLauncher>(launch_record, launch_hold);
    };
  }
  mervo::desktop::start_up(std::move(dependencies));
  return 0;
}
