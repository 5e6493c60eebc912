// The code page 437 table against the host C library's converter and Debian's display table.
#include "machine/frontend/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>
#if CLOCKTST_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cstdio>
#include <map>
#include <string>

namespace {

// Converts one byte with the open descriptor and returns its code point, or 0 when iconv rejects
// the byte, so a rejected byte fails the comparison unless the table holds 0 there too.
char32_t iconv_glyph(iconv_t cd, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char32_t out[2] = {};
  char* in_p = in;
  char* out_p = reinterpret_cast<char*>(out);
  std::size_t in_left = 1, out_left = sizeof out;
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return 0;
  return out[0];
}

TEST(cp437, printable_range_matches_the_c_library) {
  // The byte order is named so that iconv writes no byte-order mark, which would otherwise land in
  // out[0] in place of the glyph.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (unsigned b = 0x20; b < 0x100; ++b) {
    // 7Fh is compared with the display table in the next test instead.
    if (b == 0x7F) continue;
    EXPECT_EQ(pc::kCp437[b], iconv_glyph(cd, static_cast<unsigned char>(b))) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(cp437, control_range_shows_the_display_glyphs) {
  EXPECT_EQ(pc::kCp437[0x00], U' ');
  EXPECT_EQ(pc::kCp437[0x10], U'\u25BA');  // one column wide everywhere, unlike U+25B6
  EXPECT_EQ(pc::kCp437[0x11], U'\u25C4');
#if !CLOCKTST_HAVE_ZLIB
  GTEST_SKIP() << "built without zlib (install zlib1g-dev): Debian's display table is gzipped";
#else
  gzFile sfm = gzopen("/usr/share/consoletrans/cp437.sfm.gz", "rb");
  if (sfm == nullptr) GTEST_SKIP() << "console-data's cp437.sfm.gz is not installed";
  std::map<unsigned, std::vector<char32_t>> table;
  char line[256];
  while (gzgets(sfm, line, sizeof line) != nullptr) {
    unsigned byte = 0, first = 0;
    int used = 0;
    // %n is not counted in sscanf's result, so 2 means that both numbers were read; other lines
    // are skipped.
    if (std::sscanf(line, "0x%x U+%x%n", &byte, &first, &used) < 2) continue;
    table[byte].push_back(first);
    unsigned more = 0;
    int step = 0;
    // Each %n gives the characters consumed, which moves p to the next alternative: "0x10 U+25b6
    // U+25ba" stores both code points under 10h.
    for (const char* p = line + used; std::sscanf(p, " U+%x%n", &more, &step) == 1; p += step) {
      table[byte].push_back(more);
    }
  }
  gzclose(sfm);
  for (unsigned b = 0x01; b < 0x20; ++b) {
    const auto& choices = table[b];
    ASSERT_FALSE(choices.empty()) << std::hex << b;
    // Several code points may be listed for a byte, and here the table may hold whichever of them
    // it likes.
    EXPECT_NE(std::find(choices.begin(), choices.end(), pc::kCp437[b]), choices.end())
        << std::hex << b;
  }
  EXPECT_EQ(pc::kCp437[0x7F], table[0x7F].front());
#endif
}

}  // namespace
