// The trace's ring on its own: records in order, the oldest dropped and counted when it is full,
// and the timeline built from them (slices back to back, halts inside them).
#include <gtest/gtest.h>

#include <vector>

#include "machine/frontend/trace_model.h"
#include "machine/host/trace.h"

namespace {

using pc::trace::Kind;

std::vector<pc::trace::Event> read_all(pc::trace::Reader& reader) {
  std::vector<pc::trace::Event> events;
  pc::trace::Event chunk[3];
  for (std::size_t n; (n = reader.read(chunk, 3)) != 0;) {
    events.insert(events.end(), chunk, chunk + n);
  }
  return events;
}

TEST(trace_ring, a_full_ring_keeps_the_newest_records_and_counts_the_dropped) {
  if (!pc::trace::hooks_built()) GTEST_SKIP() << "built without the trace's hooks";
  ASSERT_TRUE(pc::trace::start(8));
  for (int k = 0; k < 20; ++k) pc::trace::note(Kind::Suspended, 1, static_cast<std::uint16_t>(k));
  pc::trace::stop();
  pc::trace::note(Kind::Suspended, 1, 99);  // not recorded once stopped
  auto reader = pc::trace::reader();
  const auto events = read_all(reader);
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(reader.dropped(), 12u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].a, 12 + i);
    EXPECT_EQ(events[i].kind, Kind::Suspended);
    EXPECT_EQ(events[i].slot, 1);
    if (i > 0) {
      EXPECT_GE(events[i].ns, events[i - 1].ns);
    }
  }
}

TEST(trace_ring, slices_follow_each_other_and_halts_lie_inside_them) {
  if (!pc::trace::hooks_built()) GTEST_SKIP() << "built without the trace's hooks";
  ASSERT_TRUE(pc::trace::start(64));
  pc::trace::note_halt();        // slot 0 halts ...
  pc::trace::note_interrupt();   // ... until an interrupt
  pc::trace::note(Kind::Run, 2);
  pc::trace::note_interrupt();   // no halt open: nothing
  pc::trace::note(Kind::Run, 2);  // already running: the slice goes on
  pc::trace::note(Kind::Reaped, 2);
  pc::trace::note(Kind::Run, 0);
  pc::trace::note_halt();
  pc::trace::stop();
  const std::uint64_t end = pc::trace::now_ns();
  const auto t = pc::trace::build_timeline(pc::trace::reader(), end);
  ASSERT_EQ(t.slices.size(), 3u);
  EXPECT_EQ(t.slices[0].slot, 0);
  EXPECT_EQ(t.slices[0].begin_ns, 0u);
  EXPECT_EQ(t.slices[1].slot, 2);
  EXPECT_EQ(t.slices[2].slot, 0);
  EXPECT_EQ(t.slices[2].end_ns, end);
  for (std::size_t i = 1; i < t.slices.size(); ++i) {
    EXPECT_EQ(t.slices[i].begin_ns, t.slices[i - 1].end_ns);
  }
  ASSERT_EQ(t.halts.size(), 2u);  // the second one closed by the end of the trace
  EXPECT_GE(t.halts[0].begin_ns, t.slices[0].begin_ns);
  EXPECT_LE(t.halts[0].end_ns, t.slices[0].end_ns);
  EXPECT_EQ(t.halts[1].end_ns, end);
  EXPECT_EQ(t.slices[0].halted_ns, t.halts[0].end_ns - t.halts[0].begin_ns);
  ASSERT_EQ(t.instants.size(), 1u);
  EXPECT_EQ(t.instants[0].kind, Kind::Reaped);
  EXPECT_TRUE(t.slot_used[2]);
  EXPECT_FALSE(t.slot_used[1]);
}

}  // namespace
