// The shell-side path of one granted page call, from the read request to
// the reply's JSON text: invoke-key check, origin classification, grant
// lookup in the real permission table, argument reading, the command and
// the reply. Figures are printed with ratios against baselines measured in
// the same run; nothing is asserted.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bridge/bridge.h"
#include "bridge/table_access.h"
#include "common/build_settings.h"
#include "permissions/permission_table.h"

namespace mervo::bridge {
namespace {

const permissions::PermissionTable& table() {
  static const permissions::PermissionTable shared = permissions::build_permission_table().value();
  return shared;
}

Dispatcher& dispatcher() {
  static Dispatcher shared(DispatcherParts{
      .key = InvokeKey::generate().value(),
      .access = std::make_shared<TableAccessPolicy>(table()),
      .plugins = builtin_plugins({"Mervo", std::string(mervo::kShellVersion), "io.mervo.desktop"}),
      .diagnostics = nullptr,
  });
  return shared;
}

PageCall granted_call() {
  PageCall call;
  call.command = "plugin:app|name";
  call.callback = 1;
  call.error = 2;
  call.page_url = "https://app.mervo.io";
  call.body = Json{{"label", "main"}};
  call.invoke_key = dispatcher().key().text();
  call.window_label = "main";
  call.webview_label = "main";
  return call;
}

// Baseline: copying the call, the least any dispatch must do.
void BM_Baseline_CopyCall(benchmark::State& state) {
  const PageCall call = granted_call();
  for (auto _ : state) {
    PageCall copy = call;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Baseline_CopyCall);

// Baseline: one std::map lookup of the identifier in the allowed table.
void BM_Baseline_MapLookup(benchmark::State& state) {
  const std::string command = "plugin:app|name";
  for (auto _ : state) {
    benchmark::DoNotOptimize(table().allowed_commands().find(command));
  }
}
BENCHMARK(BM_Baseline_MapLookup);

void BM_KeyCheck(benchmark::State& state) {
  const std::string key = dispatcher().key().text();
  for (auto _ : state) benchmark::DoNotOptimize(dispatcher().key().matches(key));
}
BENCHMARK(BM_KeyCheck);

void BM_AccessCheck(benchmark::State& state) {
  TableAccessPolicy policy(table());
  const PageCall call = granted_call();
  for (auto _ : state) benchmark::DoNotOptimize(policy.check(call));
}
BENCHMARK(BM_AccessCheck);

// Parsing, classification and grant lookup on every call, without the memo.
void BM_AccessCheckUncached(benchmark::State& state) {
  TableAccessPolicy policy(table());
  const PageCall call = granted_call();
  for (auto _ : state) benchmark::DoNotOptimize(policy.check_uncached(call));
}
BENCHMARK(BM_AccessCheckUncached);

void BM_PageAddressParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(url::parse("https://app.mervo.io"));
}
BENCHMARK(BM_PageAddressParse);

void BM_FindGrants(benchmark::State& state) {
  const permissions::CallOrigin origin =
      permissions::classify_origin(url::parse("https://app.mervo.io").value());
  for (auto _ : state) {
    benchmark::DoNotOptimize(table().find_grants("plugin:app|name", "main", "main", origin));
  }
}
BENCHMARK(BM_FindGrants);

void BM_ArgumentRead(benchmark::State& state) {
  const PageCall call = granted_call();
  for (auto _ : state) {
    Arguments arguments(call.body, "name");
    benchmark::DoNotOptimize(arguments.optional<std::string>("label"));
  }
}
BENCHMARK(BM_ArgumentRead);

// The whole path of a synchronous granted call, reply text included.
void BM_GrantedCall(benchmark::State& state) {
  const PageCall call = granted_call();
  std::size_t bytes = 0;
  for (auto _ : state) {
    dispatcher().dispatch(call, [&](PageCallReply reply) { bytes += reply.json_text().size(); });
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_GrantedCall);

// A refused call: a remote page of a foreign host.
void BM_RefusedCall(benchmark::State& state) {
  PageCall call = granted_call();
  call.page_url = "https://app.mervo.io.evil.test";
  std::size_t bytes = 0;
  for (auto _ : state) {
    dispatcher().dispatch(call, [&](PageCallReply reply) { bytes += reply.json_text().size(); });
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_RefusedCall);

// Remembers each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void PrintRatios() const {
    const double copy = times_.at("BM_Baseline_CopyCall");
    const double lookup = times_.at("BM_Baseline_MapLookup");
    std::printf("\nratios (time per call / baseline):\n");
    for (const auto& [name, time] : times_) {
      std::printf("  %-24s %9.1f ns  %6.2fx copy-call  %6.2fx map-lookup\n", name.c_str(), time, time / copy,
                  time / lookup);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace mervo::bridge

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mervo::bridge::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
