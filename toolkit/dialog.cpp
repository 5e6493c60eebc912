// The dialog window: a framed, shadowed rectangle titled " Dialog Window ", opened over whatever
// the screen shows and closed again with the screen underneath put back. The rectangle and the
// saved image live in the application's record Message; the image takes in one cell more on
// every side than the frame, so the shadow's column and row come back too.
//
// While the dialog is open its interior is the console window, so callers write into it with
// window-relative positions.
#include "toolkit/tools.h"
#include "toolkit/tools_private.h"

#include <algorithm>

namespace {

using tools::t_info;

constexpr std::uint8_t kDialogAttr = 0x1E;  // yellow on blue: frame, title and interior
constexpr char kDialogTitle[] = " Dialog Window ";

// Result of the last open's screen save (1 saved, 0 not); every close resets it.
int saved = 0;

// The saved rectangle: the frame and a margin of one cell.
struct Rect {
  int left, top, right, bottom;
};

Rect saved_rect() {
  return {Message.x1 - 1, Message.y1 - 1, Message.x2 + 1, Message.y2 + 1};
}

// gettext and puttext refuse rectangles that are not on the screen; one that is always fits the
// 4000-byte image. Checked here as well, so that the image can never be overrun.
bool fits_image(const Rect& r) {
  return r.left >= 1 && r.top >= 1 && r.left <= r.right && r.top <= r.bottom &&
         r.right <= tools::kScreenColumns && r.bottom <= tools::kScreenRows;
}

// Makes the dialog's interior the console window and clears it. The interior is clipped to the
// screen: the library ignores a window that does not fit, and clearing would then wipe the
// whole screen.
void clear_interior() {
  const int left = std::max(Message.x1 + 1, 1), top = std::max(Message.y1 + 1, 1);
  const int right = std::min(Message.x2 - 1, tools::kScreenColumns);
  const int bottom = std::min(Message.y2 - 1, tools::kScreenRows);
  if (left > right || top > bottom) return;
  pc::window(left, top, right, bottom);
  pc::clrscr();
}

std::int16_t open_dialog() {
  pc::window(1, 1, tools::kScreenColumns, tools::kScreenRows);
  pc::textattr(kDialogAttr);
  const Rect r = saved_rect();
  saved = fits_image(r) ? pc::gettext(r.left, r.top, r.right, r.bottom, Message.ScreenBuffer.Buffer)
                        : 0;
  BoxDraw(Message.y1, Message.x1, Message.y2, Message.x2, Message.FrameType, 1);
  pc::gotoxy((Message.x1 + Message.x2 - 12) / 2, Message.y1);
  pc::cputs(kDialogTitle);
  clear_interior();
  // BoxDraw refreshed the record while 1Eh was current, so 1Eh stays in force.
  pc::textattr(t_info.attribute);
  return static_cast<std::int16_t>(saved);
}

std::int16_t close_dialog() {
  const Rect r = saved_rect();
  if (saved != 0 && fits_image(r)) {
    pc::puttext(r.left, r.top, r.right, r.bottom, Message.ScreenBuffer.Buffer);
  }
  // The window and attribute current when the close began, recorded at its start.
  pc::window(t_info.winleft, t_info.wintop, t_info.winright, t_info.winbottom);
  saved = 0;
  pc::textattr(t_info.attribute);
  return static_cast<std::int16_t>(saved);
}

}  // namespace

std::int16_t DialogBoxMgr(std::int16_t action) {
  tools::refresh_text_info();
  return action == 0 ? open_dialog() : close_dialog();
}
