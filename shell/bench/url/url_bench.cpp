// The access check's URL work per page call: parse the page address (the
// Origin-header form or a full address) and test it against the three hosted
// patterns. The baseline is the cheapest check that could stand in for it, a
// plain comparison of the origin text with the three hosts, measured in the
// same run; the closing lines print each figure as a multiple of it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "url/label_pattern.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace {

using mervo::url::UrlPattern;

constexpr std::string_view kOrigin = "https://www.app.mervo.io";
// Same scheme and host as kOrigin, so any gap between the two parse figures comes from the added
// path, query and fragment.
constexpr std::string_view kFullAddress =
    "https://www.app.mervo.io/workspace/42/board?view=list&sort=due#card-7";

// Compiles the patterns on the first call and hands out the same vector afterwards. The matching
// benchmarks call it before their timed loops, so compilation stays out of their figures.
const std::vector<UrlPattern>& hosted_patterns() {
  static const std::vector<UrlPattern> patterns = [] {
    std::vector<UrlPattern> compiled;
    for (const char* text :
         {"https://app.mervo.io/**", "https://www.app.mervo.io/**", "https://*.app.mervo.io/**"}) {
      compiled.push_back(*mervo::url::compile_access_pattern(text));
    }
    return compiled;
  }();
  return patterns;
}

// Every comparison runs, with no early exit. For kOrigin the second candidate is equal and the
// suffix test also holds, so matches ends at 2 in each iteration.
void BM_Baseline_OriginStringCompare(benchmark::State& state) {
  const std::array<std::string, 3> expected = {"https://app.mervo.io", "https://www.app.mervo.io",
                                               "https://a.app.mervo.io"};
  std::string origin(kOrigin);
  for (auto _ : state) {
    // Makes the compiler treat origin as possibly changed, so it cannot work out the comparisons
    // once and lift them out of the loop.
    benchmark::DoNotOptimize(origin);
    int matches = 0;
    for (const auto& candidate : expected) matches += origin == candidate;
    matches += origin.ends_with(".app.mervo.io");
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_Baseline_OriginStringCompare);

void BM_ParseOrigin(benchmark::State& state) {
  for (auto _ : state) {
    auto url = mervo::url::parse(kOrigin);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseOrigin);

void BM_ParseFullAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = mervo::url::parse(kFullAddress);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseFullAddress);

void BM_MatchParsedOriginAgainstThreePatterns(benchmark::State& state) {
  const auto& patterns = hosted_patterns();
  // Parsed once outside the loop, so only the three pattern tests are timed.
  auto url = *mervo::url::parse(kOrigin);
  for (auto _ : state) {
    int matches = 0;
    for (const auto& pattern : patterns) matches += pattern.test(url);
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_MatchParsedOriginAgainstThreePatterns);

// Parses inside the loop, unlike the benchmark above, so the figure covers the parse and all three
// tests together.
void BM_ParseOriginAndMatchThreePatterns(benchmark::State& state) {
  const auto& patterns = hosted_patterns();
  for (auto _ : state) {
    auto url = mervo::url::parse(kOrigin);
    int matches = 0;
    for (const auto& pattern : patterns) matches += pattern.test(*url);
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_ParseOriginAndMatchThreePatterns);

void BM_ParseFullAddressAndMatchThreePatterns(benchmark::State& state) {
  const auto& patterns = hosted_patterns();
  for (auto _ : state) {
    auto url = mervo::url::parse(kFullAddress);
    int matches = 0;
    for (const auto& pattern : patterns) matches += pattern.test(*url);
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_ParseFullAddressAndMatchThreePatterns);

void BM_NonAsciiHostParse(benchmark::State& state) {
  for (auto _ : state) {
    // The literal is split because the c of "cher" is a hexadecimal digit and would otherwise be
    // read as part of the \xBC escape. The two escaped bytes are the UTF-8 form of ü.
    auto url = mervo::url::parse(
        "https://b\xC3\xBC"
        "cher.app.mervo.io/");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_NonAsciiHostParse);

// Start-up cost, paid once per pattern.
void BM_CompileAccessPattern(benchmark::State& state) {
  for (auto _ : state) {
    auto pattern = mervo::url::compile_access_pattern("https://*.app.mervo.io/**");
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK(BM_CompileAccessPattern);

void BM_LabelMatch(benchmark::State& state) {
  for (auto _ : state) {
    bool matched = mervo::url::label_matches("main", "main");
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_LabelMatch);

// Keeps each benchmark's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark; otherwise the
    // single run does.
    for (const auto& run : runs) {
      // The bare function name carries no suffix such as "_median", so single runs and aggregates
      // share one key, and print_ratios can find the baseline by its plain name.
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedCPUTime();
        from_median_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !from_median_.contains(name)) {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing when the baseline was not run, for instance because a filter excluded it, or
  // when its time is zero, which would spoil the division. With a baseline of 20 ns, a 500 ns
  // entry prints as 25.0x, and the baseline itself as 1.0x.
  void print_ratios() const {
    auto baseline = times_.find("BM_Baseline_OriginStringCompare");
    if (baseline == times_.end() || baseline->second <= 0) return;
    std::printf("\nCPU time per operation and ratio to the baseline (plain origin string comparison):\n");
    for (const auto& [name, time] : times_) {
      // The ns label relies on the library's default time unit, which no benchmark here changes.
      std::printf("  %-45s %10.1f ns  %8.1fx\n", name.c_str(), time, time / baseline->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  // Names whose entry in times_ is a median.
  std::set<std::string> from_median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so anything left over ends the
  // program before a measurement starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, during which ReportRuns fills the times.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
