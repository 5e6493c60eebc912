// Installing and removing the kernel: the vectors it takes over come back as they were, unless
// another program has hooked one of them meanwhile; repeated calls do nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "kernel/clockint.h"
#include "kernel_fixture.h"
#include "machine/pc.h"

namespace {

constexpr std::array<std::uint8_t, 5> kHooked = {pc::kVectorTimer, pc::kVectorSerial2,
                                                 pc::kVectorSerial1, pc::kVectorVideo,
                                                 pc::kVectorDisk};

std::array<pc::Isr, 5> hooked_vectors() {
  std::array<pc::Isr, 5> out{};
  for (std::size_t i = 0; i < kHooked.size(); ++i) out[i] = pc::getvect(kHooked[i]);
  return out;
}

void foreign_handler(pc::RegisterFrame&) {}

class ClockintSetup : public pc::test::Booted {
 protected:
  void SetUp() override {
    Booted::SetUp();
    FastClock = 1;
    before_ = hooked_vectors();
  }
  std::array<pc::Isr, 5> before_{};
};

TEST_F(ClockintSetup, InstallationTakesOverEveryVectorAndRemovalPutsThemBack) {
  SetUpSystem();
  const auto installed = hooked_vectors();
  for (std::size_t i = 0; i < kHooked.size(); ++i) EXPECT_NE(installed[i], before_[i]) << i;
  RestoreSystem();
  EXPECT_EQ(hooked_vectors(), before_);
  EXPECT_EQ(pc::pit_divisor(), 65536u);
}

TEST_F(ClockintSetup, ASecondInstallationChangesNothing) {
  SetUpSystem();
  const auto installed = hooked_vectors();
  SetUpSystem();
  EXPECT_EQ(hooked_vectors(), installed);
  EXPECT_EQ(NumberOfTasks, 1);
  RestoreSystem();
  EXPECT_EQ(hooked_vectors(), before_) << "one removal undoes it";
}

TEST_F(ClockintSetup, RemovalWithoutInstallationDoesNothing) {
  pc::setvect(pc::kVectorTimer, foreign_handler);
  RestoreSystem();
  SetOldClock();  // SysClock was never saved: only the timer rate is set
  EXPECT_EQ(pc::getvect(pc::kVectorTimer), foreign_handler);
  EXPECT_EQ(pc::pit_divisor(), 65536u);
}

// Another program hooks one vector after installation: that one keeps its new handler, every
// other vector is restored, and the timer's standard rate comes back either way.
class HookedMeanwhile : public ClockintSetup, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HookedMeanwhile, IsLeftAloneWhileTheOthersAreRestored) {
  const std::size_t which = GetParam();
  SetUpSystem();
  pc::setvect(kHooked[which], foreign_handler);
  RestoreSystem();
  const auto after = hooked_vectors();
  for (std::size_t i = 0; i < kHooked.size(); ++i) {
    EXPECT_EQ(after[i], i == which ? foreign_handler : before_[i]) << "vector " << int{kHooked[i]};
  }
  EXPECT_EQ(pc::pit_divisor(), 65536u);
  SetUpSystem();  // a new installation works, so the removal above was complete
  EXPECT_NE(pc::getvect(pc::kVectorTimer), before_[0]);
  RestoreSystem();
}

std::string vector_name(const ::testing::TestParamInfo<std::size_t>& param) {
  const char* names[] = {"Timer", "Serial2", "Serial1", "Video", "Disk"};
  return names[param.param];
}

INSTANTIATE_TEST_SUITE_P(clockint, HookedMeanwhile, ::testing::Range<std::size_t>(0, 5),
                         vector_name);

TEST_F(ClockintSetup, ASecondSetOldClockLeavesTheVectorButSetsTheRateAgain) {
  SetUpSystem();
  SetOldClock();
  EXPECT_EQ(pc::getvect(pc::kVectorTimer), before_[0]);
  pc::setvect(pc::kVectorTimer, foreign_handler);
  InitializeTimer();
  EXPECT_EQ(pc::pit_divisor(), 1191u);
  SetOldClock();
  EXPECT_EQ(pc::getvect(pc::kVectorTimer), foreign_handler);
  EXPECT_EQ(pc::pit_divisor(), 65536u);
}

TEST_F(ClockintSetup, ReinstallingRegistersTheMainProgramAgain) {
  SetUpSystem();
  RestoreSystem();
  SetUpSystem();
  EXPECT_EQ(NumberOfTasks, 2) << "one more than the occupied slots";
  EXPECT_EQ(LastTaskIndex(), 0);
  EXPECT_EQ(CurrTaskIndex, 0);
  RestoreSystem();
  EXPECT_EQ(hooked_vectors(), before_);
}

}  // namespace
