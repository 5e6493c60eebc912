// The host status bar's text: the figures after the keys, the lost ticks only when the host has
// been late, and the host keys' prefix when there is room for it.
#include <gtest/gtest.h>

#include "machine/frontend/status_bar.h"

namespace pc {
namespace {

TEST(StatusBar, ShowsLostTicksOnlyWhenThereAreAny) {
  StatusFigures figures{.ticks_per_second = 1001.8, .tasks = 3, .main_share_percent = 40};
  EXPECT_EQ(status_bar_text(80, figures),
            " Keys: A C D K L M Q S T U | ticks/s 1002  tasks 3  console 40% | Ctrl-] h ");
  figures.lost_ticks = 127;
  EXPECT_EQ(status_bar_text(80, figures),
            " Keys: A C D K L M Q S T U | ticks/s 1002  tasks 3  console 40%  lost 127 ");
}

}  // namespace
}  // namespace pc
