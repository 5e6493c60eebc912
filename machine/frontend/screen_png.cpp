// The screen as the colour display adapter shows it, and the PNG file of that picture.
#include "machine/frontend/screen_png.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#if defined(CLOCKTST_WITH_ZLIB)
#include <zlib.h>
#endif

namespace pc {
namespace {

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kCursorOff = 0x20;  // bit 5 of the start line
constexpr std::uint8_t kScanLineMask = 0x1F;
constexpr int kBiosCellLines = 8;  // the cell the BIOS's cursor shapes are given for

// The line-drawing characters C0h-DFh: the adapter repeats their eighth dot in the ninth column,
// so that lines and blocks join from cell to cell. Every other character has a blank ninth.
bool joins_next_cell(std::uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

CursorLines cursor_lines(const CursorState& cursor) {
  if ((cursor.start_line & kCursorOff) != 0) return {};
  int first = cursor.start_line & kScanLineMask;
  int last = cursor.end_line & kScanLineMask;
  if (first < kBiosCellLines && last < kBiosCellLines) {
    // The BIOS's stretch: an underline (last right after first) keeps two lines at the bottom,
    // anything else covers the stretched lines from first to last.
    const int scale = kCellHeight / kBiosCellLines;
    first = last == first + 1 ? (last + 1) * scale - 2 : (first + 1) * scale - 1;
    last = (last + 1) * scale - 1;
  }
  if (last >= kCellHeight) last = kCellHeight - 1;
  return {first, last};  // first > last: the adapter draws no cursor
}

Picture paint_screen(const Screen& screen, const PcFont& font, BlinkPhase phase) {
  Picture picture;
  picture.pixels.assign(static_cast<std::size_t>(kPictureWidth * kPictureHeight), 0);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto cell = static_cast<std::size_t>((row * kScreenColumns + column) * 2);
      const std::uint8_t character = screen.cells[cell];
      const std::uint8_t attr = screen.cells[cell + 1];
      const std::uint8_t foreground = attr & 0x0F;
      const std::uint8_t background = (attr >> 4) & 0x07;
      const bool shown = (attr & kBlinkBit) == 0 || phase == BlinkPhase::Shown;
      const auto& glyph = font.glyphs[character];
      for (int line = 0; line < kCellHeight; ++line) {
        const std::uint8_t bits = shown ? glyph[static_cast<std::size_t>(line)] : 0;
        const bool ninth = joins_next_cell(character) && (bits & 0x01) != 0;
        std::uint8_t* out = &picture.pixels[static_cast<std::size_t>(
            (row * kCellHeight + line) * kPictureWidth + column * kCellWidth)];
        for (int dot = 0; dot < 8; ++dot) {
          out[dot] = (bits & (0x80 >> dot)) != 0 ? foreground : background;
        }
        out[8] = ninth ? foreground : background;
      }
    }
  }
  const CursorState& cursor = screen.cursor;
  const CursorLines lines = cursor_lines(cursor);
  if (cursor.row < kScreenRows && cursor.column < kScreenColumns && lines.first <= lines.last) {
    // The cursor is drawn in the foreground colour of the cell under it, all nine dots wide.
    const auto cell = static_cast<std::size_t>((cursor.row * kScreenColumns + cursor.column) * 2);
    const std::uint8_t colour = screen.cells[cell + 1] & 0x0F;
    for (int line = lines.first; line <= lines.last; ++line) {
      std::uint8_t* out = &picture.pixels[static_cast<std::size_t>(
          (cursor.row * kCellHeight + line) * kPictureWidth + cursor.column * kCellWidth)];
      for (int dot = 0; dot < kCellWidth; ++dot) out[dot] = colour;
    }
  }
  return picture;
}

bool is_png_path(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

#if defined(CLOCKTST_WITH_ZLIB)

namespace {

// PSF1: 36h 04h, the mode byte (bit 0: 512 glyphs; bit 1: a Unicode table follows them), the
// glyph height in bytes; then the glyphs.
constexpr std::uint8_t kPsf1Magic0 = 0x36, kPsf1Magic1 = 0x04;
constexpr std::size_t kPsf1Header = 4;
constexpr std::size_t kFontFileLimit = 1 << 20;  // far more than any console font

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// One chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

}  // namespace

bool png_snaps_available() { return true; }

bool read_pc_font(const std::string& path, PcFont& font, std::string& error) {
  errno = 0;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "the PC font " + path + " cannot be read (" +
            (errno != 0 ? std::string(std::strerror(errno)) : std::string("out of memory")) +
            "); it comes with Debian's console-data package (apt-get install console-data)";
    return false;
  }
  std::string bytes;
  char buffer[8192];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() <= kFontFileLimit) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  const bool read_failed = got < 0;
  gzclose(file);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (read_failed || bytes.size() < kPsf1Header || byte(0) != kPsf1Magic0 ||
      byte(1) != kPsf1Magic1 || byte(3) != kCellHeight ||
      bytes.size() < kPsf1Header + 256 * kCellHeight) {
    error = "the PC font " + path + " is not an 8 x 16 PSF1 font (reinstall console-data)";
    return false;
  }
  for (std::size_t g = 0; g < 256; ++g) {
    std::memcpy(font.glyphs[g].data(), bytes.data() + kPsf1Header + g * kCellHeight, kCellHeight);
  }
  return true;
}

std::string png_file(const Picture& picture) {
  std::string raw;  // every row: filter type 0 (none), then its indices
  raw.reserve(static_cast<std::size_t>((kPictureWidth + 1) * kPictureHeight));
  for (int y = 0; y < kPictureHeight; ++y) {
    raw += '\0';
    raw.append(
        reinterpret_cast<const char*>(&picture.pixels[static_cast<std::size_t>(y * kPictureWidth)]),
        kPictureWidth);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::string header;
  put_u32(header, kPictureWidth);
  put_u32(header, kPictureHeight);
  header += '\x08';  // bit depth
  header += '\x03';  // colour type: palette indices
  header += '\0';    // deflate
  header += '\0';    // adaptive filtering (every row says its filter)
  header += '\0';    // not interlaced
  std::string palette;
  for (const auto& rgb : kPalette) palette.append(reinterpret_cast<const char*>(rgb.data()), 3);

  std::string png("\x89PNG\r\n\x1A\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "PLTE", palette);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

PngSnap snap_png(const Screen& screen, BlinkPhase phase) {
  PngSnap snap;
  PcFont font;
  if (!read_pc_font(kConsoleFontPath, font, snap.error)) return snap;
  snap.png = png_file(paint_screen(screen, font, phase));
  if (snap.png.empty()) snap.error = "the picture could not be compressed";
  return snap;
}

#else  // built without zlib

bool png_snaps_available() { return false; }

bool read_pc_font(const std::string& path, PcFont&, std::string& error) {
  error = "the PC font " + path + " cannot be read: this program was built without zlib";
  return false;
}

std::string png_file(const Picture&) { return {}; }

PngSnap snap_png(const Screen&, BlinkPhase) {
  return {{},
          "PNG snaps need zlib, and this program was built without it "
          "(apt-get install zlib1g-dev, then build again)"};
}

#endif

}  // namespace pc
