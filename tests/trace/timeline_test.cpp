// The timeline picture that a real console run draws: well-formed XML, one lane per slot of the
// trace (in slot order), a slice for each of the trace's; and, where Chromium is installed,
// rendered to a PNG whose lane bands are counted in the pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../console/console_run.h"

namespace {

using console_e2e::ConsoleRun;

// A small XML well-formedness check: every tag closed in order, attributes quoted, no raw '<'
// or stray '&' in text or values; one root element. "" when well formed, else what is wrong.
std::string xml_fault(const std::string& x) {
  // Names of the elements still open, innermost last; a closing tag must match the last one.
  std::vector<std::string> open;
  std::size_t at = 0;
  bool root_seen = false;
  // match_continuous pins the match to the ampersand itself, so a valid entity further on cannot
  // excuse a stray one. The window of 12 characters is clamped to the end of the text.
  auto entity_ok = [&](std::size_t amp) {
    static const std::regex entity("&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);");
    return std::regex_search(x.begin() + static_cast<long>(amp),
                             x.begin() + static_cast<long>(std::min(x.size(), amp + 12)), entity,
                             std::regex_constants::match_continuous);
  };
  while (at < x.size()) {
    const std::size_t lt = x.find('<', at);
    const std::size_t text_end = lt == std::string::npos ? x.size() : lt;
    for (std::size_t i = at; i < text_end; ++i) {
      if (x[i] == '&' && !entity_ok(i)) return "a stray & at " + std::to_string(i);
    }
    if (lt == std::string::npos) break;
    // The XML declaration is stepped over before the tag checks, so it neither counts as the root
    // nor has to be closed.
    if (x.compare(lt, 5, "<?xml") == 0) {
      at = x.find("?>", lt) + 2;
      continue;
    }
    const std::size_t gt = x.find('>', lt);
    if (gt == std::string::npos) return "an unclosed tag at " + std::to_string(lt);
    std::string tag = x.substr(lt + 1, gt - lt - 1);
    at = gt + 1;
    if (tag.empty()) return "an empty tag";
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1))
        return "</" + tag.substr(1) + "> out of order";
      open.pop_back();
      continue;
    }
    // The slash comes off before the attributes are matched, because their pattern has no place
    // for it. An element g with a="1" and a closing slash leaves the name g and the rest ' a="1"'.
    const bool self_closing = tag.back() == '/';
    if (self_closing) tag.pop_back();
    const std::string name = tag.substr(0, tag.find_first_of(" \n\t"));
    static const std::regex attributes(R"((\s+[A-Za-z_:][-A-Za-z0-9_:.]*="[^"<]*")*\s*)");
    if (!std::regex_match(tag.substr(name.size()), attributes))
      return "bad attributes in <" + tag + ">";
    // An element that starts while nothing is open is a root, and a document may have just one.
    if (open.empty()) {
      if (root_seen) return "a second root element";
      root_seen = true;
    }
    // A self-closing element gets no closing tag, so pushing it would make the next closing tag
    // look out of order.
    if (!self_closing) open.push_back(name);
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  return root_seen ? "" : "no element";
}

// Each faulty text trips a different check: closing order, an unquoted value, a stray ampersand, a
// second root.
TEST(timeline, the_xml_check_tells_faults) {
  EXPECT_EQ(xml_fault("<svg><g a=\"1\"/><text>a &amp; b</text></svg>"), "");
  EXPECT_NE(xml_fault("<svg><g></svg>"), "");
  EXPECT_NE(xml_fault("<svg><g a=1/></svg>"), "");
  EXPECT_NE(xml_fault("<svg>a & b</svg>"), "");
  EXPECT_NE(xml_fault("<svg></svg><svg></svg>"), "");
}

struct Drawn {
  ConsoleRun console;
  std::string svg;
  std::vector<int> trace_slots;  // slots named in the JSON trace, in order
  std::size_t trace_slices = 0;
};

// Runs the console once with both outputs on, so the picture and the JSON trace describe the same
// run. Results are appended, so pass a fresh Drawn. A failed assertion leaves only this function;
// the caller goes on with whatever was filled in.
void draw(Drawn& run, const std::string& keys, const char* fast_clock, const char* last_ms = "") {
  std::vector<std::string> args = {"--headless", "--trace", "t.json", "--timeline", "t.svg"};
  if (*last_ms != '\0') args.insert(args.end(), {"--trace-last", last_ms});
  args.insert(args.end(), {"--keys", keys, "1", fast_clock});
  const auto result = run.console.run_raw(args);
  ASSERT_EQ(result.status, 0) << result.err;
  run.svg = run.console.file("t.svg");
  const auto trace = nlohmann::json::parse(run.console.file("t.json"));
  for (const auto& e : trace["traceEvents"]) {
    // Metadata events called thread_name give one slot each in tid; complete events ("X") of
    // category run are the slices the picture has to show.
    if (e["ph"] == "M" && e["name"] == "thread_name") run.trace_slots.push_back(e["tid"]);
    if (e["ph"] == "X" && e["cat"] == "run") ++run.trace_slices;
  }
}

std::vector<int> lane_slots(const std::string& svg) {
  std::vector<int> slots;
  // Matches the exact attribute order and quoting of the drawn lane groups, so a change in how
  // they are written makes the list come back empty.
  static const std::regex lane("<g class=\"lane\" data-slot=\"([0-9]+)\">");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), lane); it != std::sregex_iterator();
       ++it) {
    slots.push_back(std::stoi((*it)[1]));
  }
  return slots;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(timeline, two_tasks_over_fifty_ticks_and_thirty_one_over_a_second_draw_a_lane_per_slot) {
  Drawn slow;
  draw(slow, "L{wait 2000}M{wait 800}", "0");  // the standard clock: about 50 ticks
  Drawn fast;
  std::string keys;
  // A quarter of a second between the starts: the console reads each L in a turn of its own.
  for (int k = 0; k < 31; ++k) keys += "L{wait 250}";
  draw(fast, keys + "{wait 300}", "1", "1000");  // the last second, all 31 walking
  for (Drawn* run : {&slow, &fast}) {
    EXPECT_EQ(xml_fault(run->svg), "");
    // Compares order as well as content: the lanes must appear in the sequence in which the trace
    // names its slots.
    EXPECT_EQ(lane_slots(run->svg), run->trace_slots);
    EXPECT_EQ(count(run->svg, "<rect class=\"slice\""), run->trace_slices);
    EXPECT_NE(run->svg.find(">ms</text>"), std::string::npos);
    EXPECT_NE(run->svg.find(">ticks</text>"), std::string::npos);
  }
  EXPECT_EQ(slow.trace_slots, (std::vector<int>{0, 1, 2}));
  // Slot 0 and the 31 started tasks.
  EXPECT_EQ(fast.trace_slots.size(), 32u);
  EXPECT_NE(fast.svg.find(", 1000.0 ms, "), std::string::npos);
}

// --- Rendered by Chromium --------------------------------------------------------------------

std::uint32_t be32(const std::string& s, std::size_t at) {
  // Each char passes through uint8_t first; where char is signed, a byte such as 0x80 would
  // otherwise extend its sign into the higher bytes.
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;  // rows of width * channels bytes
  // No bounds check: x and y must lie inside a picture that was decoded successfully.
  const std::uint8_t* at(int x, int y) const {
    return &pixels[static_cast<std::size_t>((y * width + x) * channels)];
  }
};

// An 8-bit RGB or RGBA PNG, not interlaced, all five row filters.
Picture decode_png(const std::string& png) {
  Picture p;
  std::string idat;
  // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data and
  // a 4-byte CRC, hence the step of 12 + length; the CRC is not checked.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      p.width = static_cast<int>(be32(png, at + 8));
      p.height = static_cast<int>(be32(png, at + 12));
      EXPECT_EQ(png[at + 16], 8);  // bit depth
      // Colour type 6 is RGBA and 2 is RGB; anything else gives 0 channels and a picture without
      // pixels.
      p.channels = png[at + 17] == 6 ? 4 : png[at + 17] == 2 ? 3 : 0;
      EXPECT_EQ(png[at + 20], 0);  // not interlaced
    } else if (type == "IDAT") {
      // The IDAT chunks together form one zlib stream, so they are joined before decompression.
      idat += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (p.channels == 0) return p;
  const std::size_t stride = static_cast<std::size_t>(p.width * p.channels);
  // Every row is preceded by its filter byte: 100 RGBA pixels take 401 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(p.height));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) !=
      Z_OK) {
    return {};
  }
  p.pixels.assign(stride * static_cast<std::size_t>(p.height), 0);
  const int bpp = p.channels;
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t filter = raw[static_cast<std::size_t>(y) * (stride + 1)];
    const std::uint8_t* in = &raw[static_cast<std::size_t>(y) * (stride + 1) + 1];
    std::uint8_t* out = &p.pixels[static_cast<std::size_t>(y) * stride];
    const std::uint8_t* up = y > 0 ? out - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // The left, upper and upper-left neighbours, taken from bytes already decoded and one whole
      // pixel apart. Outside the picture they count as 0.
      const int a = i >= static_cast<std::size_t>(bpp) ? out[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
      int value = in[i];
      switch (filter) {
        case 1:
          value += a;
          break;
        case 2:
          value += b;
          break;
        case 3:
          value += (a + b) / 2;
          break;
        case 4: {
          // The Paeth filter picks the neighbour nearest to a + b - c, ties going to a, then b.
          // With a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is added.
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      // Filter sums wrap modulo 256: 250 + 10 is stored as 4.
      out[i] = static_cast<std::uint8_t>(value);
    }
  }
  return p;
}

// The first executable candidate wins; an empty result makes the rendering test skip.
std::string chromium() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(name, X_OK) == 0) return name;
  }
  return "";
}

// The lanes as Chromium draws them: the bands left of the time axis alternate between two greys;
// their count down that column is the number of lanes.
TEST(timeline, rendered_by_chromium_it_shows_one_lane_per_slot) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
  Drawn run;
  draw(run, "L{wait 300}L{wait 300}M{wait 600}", "1");
  // The search stops at the first width and height pair in the SVG, which then sets the browser's
  // window size.
  static const std::regex size(R"re(width="([0-9.]+)" height="([0-9.]+)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.svg, m, size));
  const int width = static_cast<int>(std::stod(m[1])), height = static_cast<int>(std::stod(m[2]));
  const std::string dir = run.console.path("").string();
  const std::string command = browser +
                              " --headless --no-sandbox --disable-gpu --hide-scrollbars"
                              " --user-data-dir=" +
                              dir + "/chromium --window-size=" + std::to_string(width) + "," +
                              std::to_string(height) + " --screenshot=" + dir + "/t.png " + dir +
                              "/t.svg >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Picture picture = decode_png(run.console.file("t.png"));
  ASSERT_EQ(picture.width, width);
  ASSERT_GT(picture.height, 100);
  int bands = 0;
  int last = -1;  // 0: the light grey, 1: the darker one
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* px = picture.at(187, y);  // in the lane's tab, left of the axis
    // Only the first two channels are compared. Any other colour gives -1 and leaves last alone,
    // so a line or text crossing a lane does not split it: light, other, light is one band, while
    // light, dark, light is three.
    const int shade = px[0] == 0xF4 && px[1] == 0xF4 ? 0 : px[0] == 0xE9 && px[1] == 0xE9 ? 1 : -1;
    if (shade >= 0 && shade != last) ++bands;
    if (shade >= 0) last = shade;
  }
  EXPECT_EQ(bands, static_cast<int>(run.trace_slots.size()));
  // Slot 0 and the three tasks started by the script.
  EXPECT_EQ(run.trace_slots.size(), 4u);
}

}  // namespace
