// The start-up sequence end to end with a toolkit-free backend: each fatal
// path exits with status 101 and its one report line.

#include "lib/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "support/fake_backend.h"

namespace mervo::desktop {
namespace {

using testing_support::FakeBackend;

// Starts from the shipped dependencies and replaces only the backend, so the rest of the start-up
// is the real one. configure is captured by copy because the factory is called after this function
// has returned.
StartupDependencies with_backend(std::function<void(FakeBackend&)> configure) {
  StartupDependencies dependencies = shipped_dependencies();
  dependencies.make_backend = [configure] {
    auto backend = std::make_unique<FakeBackend>();
    configure(*backend);
    return backend;
  };
  return dependencies;
}

TEST(StartupDeathTest, ContextIsBuiltOnANamedThreadWithAn8MiBStack) {
  // The builder reports where it ran through the failure line.
  StartupDependencies dependencies = with_backend([](FakeBackend&) {});
  dependencies.build_context = []() -> Result<config::ShellContext> {
    // Linux limits a thread name to 16 bytes with its terminator, and mervo-ctx-build fills the 15
    // that remain.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    // Reads the attributes of the running thread, not the defaults; they may own memory and so are
    // destroyed after use.
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t stack = 0;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return make_error(std::string(name) + " stack=" + std::to_string(stack));
  };
  // The statement runs in a child process, so its exit does not end the test. 8 MiB is 8 * 1024 *
  // 1024 = 8388608 bytes.
  EXPECT_EXIT(start_up(dependencies), testing::ExitedWithCode(101),
              "^failed to create the built-in shell context: mervo-ctx-build stack=8388608\n$");
}

struct FatalCase {
  const char* name;
  std::function<void(FakeBackend&)> configure;
  // A regular expression anchored at both ends, so any extra output makes the case fail.
  const char* report;  // the whole of standard error
};

class StartupFatalDeathTest : public testing::TestWithParam<FatalCase> {};

TEST_P(StartupFatalDeathTest, ExitsWith101AndOneReportLine) {
  EXPECT_EXIT(start_up(with_backend(GetParam().configure)), testing::ExitedWithCode(101), GetParam().report);
}

// The first case fails inside the setup hook, where the window is created, and the second in the
// backend before the hook runs; each has its own opening words in the report.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFatalDeathTest,
    testing::Values(
        FatalCase{"window_cannot_be_built",
                  [](FakeBackend& b) { b.create_answer = make_error("no window today"); },
                  "^Failed to setup app: error encountered during setup hook: no window today\n$"},
        FatalCase{"event_loop_cannot_run",
                  [](FakeBackend& b) { b.run_answer = make_error("cannot open the display"); },
                  "^error while running the window shell: cannot open the display\n$"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pattern ^$ matches only empty standard error, so a normal end must print nothing there.
TEST(StartupDeathTest, EndsTheProcessWithTheLoopsExitCodeAndReportsNothing) {
  EXPECT_EXIT(start_up(with_backend([](FakeBackend& b) { b.run_answer = 7; })), testing::ExitedWithCode(7),
              "^$");
}

}  // namespace
}  // namespace mervo::desktop
