// The console library: windows, output at the cursor, screen save and restore, the cursor type,
// the keyboard and the BIOS and DOS call interface.
#include <string>
#include <thread>
#include <vector>

#include "machine/runtime/conio.h"
#include "machine_fixture.h"

namespace pc {
namespace {

class Conio : public test::Booted {};

// Absolute, from 1.
std::uint8_t ch_at(int x, int y) { return text_memory()[((y - 1) * 80 + (x - 1)) * 2]; }
std::uint8_t attr_at(int x, int y) { return text_memory()[((y - 1) * 80 + (x - 1)) * 2 + 1]; }

std::string row_text(int y, int from, int to) {
  std::string s;
  for (int x = from; x <= to; ++x) s += static_cast<char>(ch_at(x, y));
  return s;
}

TEST_F(Conio, WindowIsAbsoluteIgnoresBadRectanglesAndHomesTheCursor) {
  window(6, 11, 74, 21);
  text_info t{};
  gettextinfo(&t);
  EXPECT_EQ((std::vector<int>{t.winleft, t.wintop, t.winright, t.winbottom}),
            (std::vector<int>{6, 11, 74, 21}));
  EXPECT_EQ(t.curx, 1);
  EXPECT_EQ(t.cury, 1);
  EXPECT_EQ(t.currmode, 3);
  EXPECT_EQ(t.screenwidth, 80);
  EXPECT_EQ(t.screenheight, 25);
  EXPECT_EQ(t.attribute, 0x07);
  EXPECT_EQ(t.normattr, 0x07);
  EXPECT_EQ(cursor_state().column, 5);
  EXPECT_EQ(cursor_state().row, 10);

  const int bad[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},
                        {1, 1, 80, 26}, {10, 5, 9, 6},  {5, 10, 6, 9}};
  for (const auto& b : bad) {
    window(b[0], b[1], b[2], b[3]);
    gettextinfo(&t);
    EXPECT_EQ(t.winleft, 6) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    EXPECT_EQ(t.winbottom, 21);
  }
}

TEST_F(Conio, GotoxyIsWindowRelativeAndIgnoresPositionsOutsideTheWindow) {
  window(6, 11, 74, 21);
  gotoxy(3, 2);
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 2);
  EXPECT_EQ(cursor_state().column, 7);  // absolute column 8, 0-based 7
  EXPECT_EQ(cursor_state().row, 11);
  for (const auto& p : {std::pair{0, 1}, std::pair{1, 0}, std::pair{70, 1}, std::pair{1, 12}}) {
    gotoxy(p.first, p.second);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
  }
  gotoxy(69, 11);  // the window's last cell
  EXPECT_EQ(wherex(), 69);
  EXPECT_EQ(wherey(), 11);
}

TEST_F(Conio, PutchWrapsAtTheRightEdgeAndScrollsTheWindowAtTheBottom) {
  for (int x = 1; x <= 80; ++x) text_memory()[((12 - 1) * 80 + (x - 1)) * 2] = '#';  // row 12
  window(10, 10, 14, 12);                                                            // 5 x 3
  textattr(0x1E);
  for (const char c : std::string("abcdefghijklm")) putch(c);
  EXPECT_EQ(row_text(10, 10, 14), "abcde");
  EXPECT_EQ(row_text(11, 10, 14), "fghij");
  EXPECT_EQ(row_text(12, 10, 14), "klm##");
  EXPECT_EQ(attr_at(10, 10), 0x1E);
  EXPECT_EQ(wherex(), 4);
  EXPECT_EQ(wherey(), 3);

  cputs("no");  // fills the last cell of the window: the window scrolls
  EXPECT_EQ(row_text(10, 10, 14), "fghij");
  EXPECT_EQ(row_text(11, 10, 14), "klmno");
  EXPECT_EQ(row_text(12, 10, 14), "     ");
  EXPECT_EQ(attr_at(12, 12), 0x1E);    // the new row in the current attribute
  EXPECT_EQ(row_text(12, 9, 9), "#");  // outside the window untouched
  EXPECT_EQ(row_text(12, 15, 15), "#");
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 3);
}

TEST_F(Conio, ControlCharactersActAsControls) {
  window(10, 10, 20, 12);
  cputs("abc\bX\a");
  EXPECT_EQ(row_text(10, 10, 13), "abX ");
  EXPECT_EQ(wherex(), 4);
  cputs("\n");  // down one row, column kept
  EXPECT_EQ(wherex(), 4);
  EXPECT_EQ(wherey(), 2);
  cputs("\rZ");
  EXPECT_EQ(ch_at(10, 11), 'Z');
  cputs("\b\b\b");  // not past the left edge
  EXPECT_EQ(wherex(), 1);
  cputs("\n\n\n");  // scrolls at the bottom
  EXPECT_EQ(wherey(), 3);
  EXPECT_EQ(ch_at(10, 10), ' ');
  EXPECT_EQ(ch_at(10, 9), ' ');  // above the window untouched (blank from boot)
  EXPECT_EQ(putch('\n'), '\n');
  EXPECT_EQ(cputs("ab"), 'b');
  EXPECT_EQ(cprintf("%d-%s", 42, "x"), 4);
  EXPECT_EQ(row_text(12, 10, 15), "ab42-x");
}

TEST_F(Conio, LongFormattedTextIsWrittenWhole) {
  window(1, 1, 80, 25);
  const std::string long_text(1500, 'q');
  EXPECT_EQ(cprintf("%s!", long_text.c_str()), 1501);
  EXPECT_EQ(ch_at(1, 19), 'q');
  EXPECT_EQ(ch_at(61, 19), '!');  // 1500 = 18 rows + 60
}

TEST_F(Conio, ClrscrAndClreolFillWithTheCurrentAttribute) {
  for (int i = 0; i < kScreenBytes; i += 2) text_memory()[i] = '#';
  window(5, 5, 10, 7);
  textcolor(14);
  textbackground(1);
  text_info t{};
  gettextinfo(&t);
  EXPECT_EQ(t.attribute, 0x1E);
  gotoxy(3, 2);
  clrscr();
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  EXPECT_EQ(row_text(5, 4, 11), "#      #");
  EXPECT_EQ(row_text(7, 5, 10), "      ");
  EXPECT_EQ(row_text(8, 5, 10), "######");
  EXPECT_EQ(attr_at(10, 7), 0x1E);

  window(1, 1, 80, 25);
  gotoxy(70, 20);
  textattr(0x4E);
  clreol();
  EXPECT_EQ(row_text(20, 69, 80), "#           ");
  EXPECT_EQ(attr_at(80, 20), 0x4E);
  EXPECT_EQ(wherex(), 70);
}

TEST_F(Conio, GettextPuttextRoundTripAndRefuseRectanglesOffTheScreen) {
  for (int i = 0; i < kScreenBytes; ++i) text_memory()[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<std::uint8_t> saved(73 * 15 * 2);
  ASSERT_EQ(gettext(4, 9, 76, 23, saved.data()), 1);
  EXPECT_EQ(saved[0], ch_at(4, 9));
  EXPECT_EQ(saved[1], attr_at(4, 9));
  EXPECT_EQ(saved[73 * 2], ch_at(4, 10));  // row after row, packed
  const std::vector<std::uint8_t> before(text_memory(), text_memory() + kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i) text_memory()[i] = 0;
  ASSERT_EQ(puttext(4, 9, 76, 23, saved.data()), 1);
  EXPECT_EQ(ch_at(76, 23), before[((23 - 1) * 80 + 75) * 2]);
  EXPECT_EQ(ch_at(3, 9), 0);  // nothing outside the rectangle
  EXPECT_EQ(ch_at(77, 23), 0);
  for (int y = 9; y <= 23; ++y) {
    for (int x = 4; x <= 76; ++x) ASSERT_EQ(ch_at(x, y), before[((y - 1) * 80 + x - 1) * 2]);
  }

  const int refused[][4] = {{0, 9, 76, 23}, {4, 0, 76, 23}, {4, 9, 81, 23},
                            {4, 9, 76, 26}, {10, 9, 9, 23}, {4, 9, 76, 8}};
  std::uint8_t sentinel[8] = {0xEE};
  for (const auto& r : refused) {
    EXPECT_EQ(gettext(r[0], r[1], r[2], r[3], sentinel), 0);
    EXPECT_EQ(puttext(r[0], r[1], r[2], r[3], sentinel), 0);
  }
  EXPECT_EQ(sentinel[0], 0xEE);
  EXPECT_EQ(gettext(1, 1, 1, 1, sentinel), 1);  // one cell
}

TEST_F(Conio, CursorTypesSetTheShapeThroughTheBios) {
  const std::pair<int, CursorState> cases[] = {{NOCURSOR, {0, 0, 0x20, 0x00}},
                                               {SOLIDCURSOR, {0, 0, 0x00, 0x07}},
                                               {NORMALCURSOR, {0, 0, 0x06, 0x07}}};
  for (const auto& [type, expected] : cases) {
    _setcursortype(type);
    EXPECT_EQ(cursor_state(), expected) << type;
  }
  _setcursortype(7);  // no such type: nothing changes
  EXPECT_EQ(cursor_state(), (CursorState{0, 0, 0x06, 0x07}));
}

TEST_F(Conio, KeyboardCallsPeekReadAndSplitExtendedKeys) {
  EXPECT_EQ(bioskey(1), 0);
  type_key({0x47, 0x00});  // Home
  type_key({0x1E, 'a'});
  EXPECT_NE(kbhit(), 0);
  EXPECT_EQ(bioskey(1), 0x4700);
  EXPECT_EQ(getch(), 0);
  EXPECT_NE(kbhit(), 0);  // the scan code is still to come
  EXPECT_EQ(getch(), 0x47);
  EXPECT_EQ(bioskey(0), 0x1E61);
  EXPECT_EQ(bioskey(2), 0);
}

TEST_F(Conio, KbhitHaltsUntilTheNextInterruptWhenNoKeyWaits) {
  std::thread typist([] {
    block_machine_signals();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type_key({0x1C, 0x0D});
  });
  const std::uint64_t before = delivered_interrupts();
  EXPECT_EQ(kbhit(), 0);  // woken by the key's interrupt
  EXPECT_GT(delivered_interrupts(), before);
  typist.join();
  EXPECT_NE(kbhit(), 0);
  EXPECT_EQ(getch(), 0x0D);
}

// Two handlers on one vector: the hooking one passes the call on as a saved handler and adds to
// what the first one answers, so every register and both result flags must come back through
// both frames and int86.
constexpr std::uint8_t kChainVector = 0x61;
Isr first_on_vector = nullptr;

void answering_handler(RegisterFrame& r) {
  r.ax = static_cast<std::uint16_t>(r.ax + 0x1000);
  r.bx = static_cast<std::uint16_t>(r.bx + 0x1000);
  r.cx = static_cast<std::uint16_t>(r.cx + 0x1000);
  r.dx = static_cast<std::uint16_t>(r.dx + 0x1000);
  r.si = static_cast<std::uint16_t>(r.si + 0x1000);
  r.di = static_cast<std::uint16_t>(r.di + 0x1000);
  r.es = 0xE5E5;
  r.ds = 0xD5D5;
  r.flags = static_cast<std::uint16_t>(r.flags | kCarryFlag | kZeroFlag);
}

void hooking_handler(RegisterFrame& r) {
  RegisterFrame inner = r;
  call_isr(first_on_vector, inner);
  const std::uint16_t caller_if = r.flags & kInterruptFlag;
  r = inner;
  r.flags = static_cast<std::uint16_t>((inner.flags & ~kInterruptFlag) | caller_if);
  r.di = static_cast<std::uint16_t>(r.di + 1);
}

TEST_F(Conio, Int86PassesEveryRegisterAndTheFlagsThroughAChainOfTwoHandlers) {
  setvect(kChainVector, answering_handler);
  first_on_vector = getvect(kChainVector);
  setvect(kChainVector, hooking_handler);

  REGS in{};
  in.x.ax = 0x0101;
  in.x.bx = 0x0202;
  in.x.cx = 0x0303;
  in.x.dx = 0x0404;
  in.x.si = 0x0505;
  in.x.di = 0x0606;
  REGS out{};
  EXPECT_EQ(int86(kChainVector, &in, &out), 0x1101);
  EXPECT_EQ(out.x.ax, 0x1101);
  EXPECT_EQ(out.x.bx, 0x1202);
  EXPECT_EQ(out.x.cx, 0x1303);
  EXPECT_EQ(out.x.dx, 0x1404);
  EXPECT_EQ(out.x.si, 0x1505);
  EXPECT_EQ(out.x.di, 0x1607);
  EXPECT_EQ(out.x.cflag, 1);
  EXPECT_NE(out.x.flags & 0x40, 0);  // zero flag, bit 6
  EXPECT_TRUE(interrupts_enabled());
  SREGS s{};
  segread(&s);
  EXPECT_EQ(s.es, 0xE5E5);  // as the last call left it

  // The x variant takes and returns the segment registers; in and out may be one block.
  SREGS seg{0x1111, 0, 0, 0x2222};
  REGS both = in;
  int86x(kChainVector, &both, &both, &seg);
  EXPECT_EQ(both.x.ax, 0x1101);
  EXPECT_EQ(seg.es, 0xE5E5);
  EXPECT_EQ(seg.ds, 0xD5D5);
}

TEST_F(Conio, IntdosReachesDosAndReportsCarryInCflag) {
  REGS r{};
  r.h.ah = 0x77;  // no such function
  intdos(&r, &r);
  EXPECT_EQ(r.x.cflag, 1);
  EXPECT_EQ(r.x.ax, 1);
  r.h.ah = 0x2A;
  intdos(&r, &r);
  EXPECT_EQ(r.x.cflag, 0);
  EXPECT_GE(r.x.cx, 2020);
}

}  // namespace
}  // namespace pc
