// Pause, step and resume from the key script, seen in the traces written at each point: a parked
// processor takes no tick, a step of N lets exactly N ticks through, and the clock goes on after
// the resume. And the script's syntax for the host's actions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../console/console_run.h"
#include "machine/frontend/key_script.h"

namespace {

using console_e2e::ConsoleRun;
using nlohmann::json;
using pc::HostAction;

long long ticks_in(const ConsoleRun& console, const std::string& name) {
  const json trace = json::parse(console.file(name));
  return trace["otherData"]["ticks"].get<long long>();
}

TEST(pause_step, a_parked_processor_counts_no_tick_and_a_step_of_n_delivers_n) {
  ConsoleRun console;
  const auto result = console.run_raw(
      {"--headless", "--keys",
       "L{wait 300}{pause}{trace a.json}{wait 300}{trace b.json}{step 25}{trace c.json}"
       "{step 1}{trace d.json}{resume}{wait 300}{trace e.json}",
       "1", "1"});
  ASSERT_EQ(result.status, 0) << result.err;
  const long long a = ticks_in(console, "a.json"), b = ticks_in(console, "b.json"),
                  c = ticks_in(console, "c.json"), d = ticks_in(console, "d.json"),
                  e = ticks_in(console, "e.json");
  EXPECT_GT(a, 100);
  EXPECT_EQ(b, a);  // 300 ms parked: not one tick
  EXPECT_EQ(c, b + 25);
  EXPECT_EQ(d, c + 1);
  EXPECT_GT(e, d + 100);  // the fast clock goes on after the resume
}

TEST(pause_step, the_script_names_the_host_actions_and_refuses_bad_steps) {
  const auto parsed = pc::parse_key_script("{pause}{step 3}{resume}{trace t.json}");
  ASSERT_FALSE(parsed.error) << parsed.error->message();
  ASSERT_EQ(parsed.actions.size(), 4u);
  EXPECT_EQ(std::get<HostAction>(parsed.actions[0]).what, HostAction::What::Pause);
  EXPECT_EQ(std::get<HostAction>(parsed.actions[1]).ticks, 3u);
  EXPECT_EQ(std::get<HostAction>(parsed.actions[2]).what, HostAction::What::Resume);
  EXPECT_EQ(std::get<HostAction>(parsed.actions[3]).path, "t.json");
  struct Case {
    const char* script;
    const char* error;
  };
  for (const Case& c : {Case{"{step 0}", "bad number of ticks '0' (1 to 1000000) at position 7"},
                        Case{"{step x}", "bad number of ticks 'x' (1 to 1000000) at position 7"},
                        Case{"{step}", "{step} needs an argument at position 1"},
                        Case{"{trace}", "{trace} needs an argument at position 1"}}) {
    const auto bad = pc::parse_key_script(c.script);
    ASSERT_TRUE(bad.error) << c.script;
    EXPECT_EQ(bad.error->message(), c.error);
  }
}

TEST(pause_step, a_step_while_running_fails_the_script) {
  ConsoleRun console;
  const auto result = console.run_raw({"--headless", "--keys", "{step 2}", "1", "1"});
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("{step}: the processor is not paused"), std::string::npos)
      << result.err;
}

}  // namespace
