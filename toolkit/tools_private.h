// State that the toolkit's files share and nobody else sees.
//
// t_info is one snapshot of the console library's state for the whole toolkit. Putc and Cputs
// (direct-video path), BoxDraw, DrawTable, PaintBox, DialogBoxMgr and GetString refresh it at
// their start; because it is a single record, a nested call's refresh (or another task's)
// replaces what an earlier one put there, and the operations that restore the attribute from it
// afterwards rely on exactly that.
#pragma once

#include <cstdint>

#include "machine/pc.h"

namespace tools {

extern pc::text_info t_info;

// Fills t_info from the console library.
void refresh_text_info();

// The first cell of colour text page 0, B800:0000. Rows are always 160 bytes (80 columns).
// Host: computed from the model's address space on each use instead of being a stored far
// pointer, so that it is valid whenever the machine is.
std::uint8_t* VideoPtr();

inline constexpr int kRowBytes = 160;
inline constexpr int kScreenColumns = 80;  // the shadow and the dialog clip at these
inline constexpr int kScreenRows = 25;
inline constexpr std::uint8_t kShadowAttr = 0x08;  // dark grey on black

}  // namespace tools
