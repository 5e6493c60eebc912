// The screen toolkit: text output with explicit attributes straight into text video memory (or
// through the console library), cursor control, framed boxes with drop shadows, grids and titled
// boxes, the dialog window with the screen saved under it, keyboard input and a one-line editor,
// and a few string helpers for fixed-width fields.
//
// Positions are counted from 1 and, unless stated otherwise, relative to the console library's
// current window. Every text is code page 437. The argument orders differ between operations and
// are part of each interface: Putc and Cputs take the text, the attribute, then column and row;
// BoxDraw takes the top row first; WriteXY takes column, row; WritePrompt row, column.
//
// The toolkit takes no locks. Its shared state (one snapshot of the console library's state, the
// cursor shapes, the dialog's save flag) is process-wide, and output of tasks that run meanwhile
// may interleave with it.
#pragma once

#include <cstdint>

// ---- Direct video output ------------------------------------------------------------------

// Nonzero (the default): Putc and Cputs store straight into video memory. 0: they go through
// the console library. No toolkit operation changes it.
extern std::int16_t DirectVideo;

// One character / one text in attribute attr at column x, row y. Nothing is stored right of or
// below the window; Cputs cuts the text at the window's right edge and never wraps.
void Putc(char ch, std::uint8_t attr, std::int16_t x, std::int16_t y);
void Cputs(const char* ch, std::uint8_t attr, std::int16_t x, std::int16_t y);

// A field of exactly `width` cells at column col, row row: the formatted text, cut or padded
// with spaces, in the low byte of color.
void WriteXY(std::int16_t col, std::int16_t row, std::int16_t color, std::int16_t width,
             const char* format, ...) __attribute__((format(printf, 5, 6)));

// The prompt at column col, row row, always through the console library in its attribute.
void WritePrompt(std::int16_t row, std::int16_t col, const char* prompt);

// The current BIOS video mode, 0 to 255.
std::int16_t GetScreenMode();

// ---- Cursor control -----------------------------------------------------------------------

// Cursor shape words: high byte first scan line, low byte last; 2000h hides the cursor.
// All 0 until InitCursor sets them for the current mode.
extern std::uint16_t ShortCursor;  // overwrite mode
extern std::uint16_t TallCursor;   // insert mode
extern std::uint16_t NoCursor;
extern std::uint16_t OldCursor;    // the shape found by InitCursor

void SetCursor(std::uint16_t shape);
std::uint16_t GetCursor();
void ChangeCursor(std::int16_t insmode);
void InitCursor();
void CursorOn();   // the library's normal cursor
void CursorOff();  // no cursor

// ---- Frames, boxes and tables -------------------------------------------------------------

// Frame types: 0 blank, 1 single line, 2 double line, 3 solid.
// A frame from row y1, column x1 to row y2, column x2 in the current attribute; a nonzero shadow
// darkens the column right of it and the row below it to 08h, keeping their characters.
void BoxDraw(std::int16_t y1, std::int16_t x1, std::int16_t y2, std::int16_t x2,
             std::int16_t frame, std::uint8_t shadow);

// A grid of nhoriz by nvert cells, width columns and height rows apart, frame type 1 or 2.
void DrawTable(std::int16_t x1, std::int16_t y1, std::int16_t nhoriz, std::int16_t nvert,
               std::int16_t width, std::int16_t height, std::int16_t frame);

// A framed box with a cleared interior and a centred title (title may be null), all in attr.
// Leaves the full-screen window and attribute attr in force.
void PaintBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t box, std::uint8_t shade, std::uint8_t attr, const char* title);

// Foreground and background swapped (the new background loses the intensity bit), blink kept.
std::int16_t InvertColor(std::int16_t attr);

// ---- Dialog window ------------------------------------------------------------------------

// The screen under the dialog, as gettext lays it out: row after row, character and attribute.
struct WindowBuffer {
  std::uint8_t Buffer[25][160];
};

struct MessageWindow {
  std::int16_t x1, y1, x2, y2;  // the frame, absolute screen positions
  std::int16_t FrameType;       // frame type for BoxDraw
  std::int16_t FgBgColor;       // not read: the dialog's colours are fixed
  std::int16_t Saved;           // not used
  std::int16_t Active;          // not used
  std::int16_t Inverted;        // not used
  std::int16_t Flashing;        // not used
  WindowBuffer ScreenBuffer;    // the cells saved under the dialog
};

// The application's dialog window record (defined by the application).
extern MessageWindow Message;

// action 0 opens the dialog over the screen (result 1 if the screen under it was saved, else 0)
// and makes its interior the console window; any other action closes it, puts the saved screen
// back and returns 0.
std::int16_t DialogBoxMgr(std::int16_t action);

// ---- Keyboard and line editor -------------------------------------------------------------

// Waits for a key: its character code 1-255, or 100h + the scan code for a key without one.
std::int16_t GetKey();

// 1 if a key was waiting (it is taken out and discarded), else 0.
std::int16_t keyhit();

// Empties the BIOS type-ahead buffer.
void ClearBiosBuff();

// Edits s in place at column col, row row in attribute attr. Only characters in filter are
// accepted, and the text stays at most size characters long; the buffer behind s holds at least
// size + 2 bytes. Returns 13 after Enter, 148h after Up, 150h after Down, 0 after Esc (which
// empties the text).
std::int16_t GetString(std::int16_t row, std::int16_t col, std::int16_t attr, char* s,
                       const char* filter, std::int16_t size);

// ---- String utilities ---------------------------------------------------------------------

// Position of the first c in instring: instr counts from 1 (0 = not found), strpos from 0
// (0 also when not found).
std::int16_t instr(const char* instring, std::int16_t c);
std::int16_t strpos(const char* instring, std::int16_t c);

// Pad with spaces to fieldlength - 1 characters (the size counts the terminator): rightpad
// appends, leftpad right-aligns. Longer texts stay as they are. Both return their argument.
char* rightpad(char* instring, std::int16_t fieldlength);
char* leftpad(char* str, std::int16_t fldlen);

// New heap texts (release with pc::free) without leading spaces / trailing white space; instring
// itself, unchanged, when the allocation fails.
char* ltrim(const char* instring);
char* rtrim(const char* instring);

// In place: drop the leading / trailing characters that occur in the set. LeftTrim leaves a text
// made only of set characters as it is; RightTrim empties it.
char* LeftTrim(char* instring, const char* filter);
char* RightTrim(char* instring, const char* filterout);

// Len spaces and a terminator (the buffer holds Len + 1 bytes).
void BlankString(char* String, std::int16_t Len);
