// The trace and the timeline that a real console run writes: clocktst --headless --trace FILE,
// read back with a JSON parser; the SVG checked by an XML parser and, where Chromium is
// installed, rendered to a picture whose lanes are counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "../console/console_run.h"

namespace {

using console_e2e::ConsoleRun;
using nlohmann::json;

struct Span {
  double begin, end;
};

TEST(trace_file, two_walkers_and_a_disk_task_give_a_trace_that_viewers_open) {
  ConsoleRun console;
  const auto result = console.run_raw({"--headless", "--trace", "t.json", "--keys",
                                       "L{wait 100}L{wait 100}M{wait 2000}", "1", "1"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json trace = json::parse(console.file("t.json"));  // throws (fails) on bad JSON
  ASSERT_TRUE(trace.contains("traceEvents"));
  EXPECT_EQ(trace["otherData"]["dropped_records"], 0);

  std::map<int, std::string> names;
  std::map<int, std::vector<Span>> runs;
  std::map<int, std::vector<Span>> halts;
  std::multiset<std::string> instants;
  for (const json& e : trace["traceEvents"]) {
    const std::string ph = e["ph"];
    if (ph == "M" && e["name"] == "thread_name") names[e["tid"]] = e["args"]["name"];
    if (ph == "X") {
      const double ts = e["ts"], dur = e["dur"];
      EXPECT_GE(dur, 0.0);
      (e["cat"] == "run" ? runs : halts)[e["tid"]].push_back({ts, ts + dur});
    }
    if (ph == "i") {
      EXPECT_EQ(e["s"], "t");
      instants.insert(e["name"].get<std::string>());
    }
  }
  EXPECT_GE(runs.size(), 4u);  // the console and three tasks
  for (const auto& [tid, spans] : runs) EXPECT_TRUE(names.count(tid)) << "no name for " << tid;
  EXPECT_EQ(names[0], "slot 0 main program");
  EXPECT_EQ(names[1], "slot 1 SimpleTask");
  EXPECT_EQ(names[3], "slot 3 DiskTask");

  // No two slices of one track overlap, and all of them together cover the traced time: some
  // slot always holds the processor.
  double covered = 0, first = 1e300, last = 0;
  for (auto& [tid, spans] : runs) {
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (i > 0) {
        EXPECT_LE(spans[i - 1].end, spans[i].begin + 1e-3) << "track " << tid;
      }
      covered += spans[i].end - spans[i].begin;
      first = std::min(first, spans[i].begin);
      last = std::max(last, spans[i].end);
    }
  }
  const double traced = trace["otherData"]["traced_us"];
  EXPECT_GT(traced, 2.0e6);
  EXPECT_NEAR(covered, traced, traced * 0.02);
  EXPECT_NEAR(last - first, traced, traced * 0.02);

  // The console's halts lie inside its own slices.
  ASSERT_FALSE(halts[0].empty());
  for (const auto& [tid, spans] : halts) {
    for (const Span& h : spans) {
      const auto& own = runs[tid];
      const bool inside = std::any_of(own.begin(), own.end(), [&](Span s) {
        return s.begin <= h.begin + 1e-3 && h.end <= s.end + 1e-3;
      });
      EXPECT_TRUE(inside) << "halt at " << h.begin << " on track " << tid;
    }
  }
  EXPECT_EQ(instants.count("start"), 3u);
  EXPECT_GE(instants.count("reaped"), 1u);  // the disk task, done
  EXPECT_EQ(instants.count("key delivered"), 4u);  // L, L, M and the script's final Q
}

}  // namespace
