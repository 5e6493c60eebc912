// The string helpers, one table each. instr counts from 1 and strpos from 0; the pad sizes count
// the terminator; ltrim and rtrim return new heap texts and leave their input alone.
#include "screen_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FindCase {
  const char* text;
  std::int16_t c;
  std::int16_t instr_result;
  std::int16_t strpos_result;
};

TEST(tools_strings, instr_counts_from_one_strpos_from_zero) {
  const FindCase cases[] = {
      {"abc", 'c', 3, 2},
      {"abc", 'a', 1, 0},
      {"abc", 'x', 0, 0},       // absent: both 0, so strpos cannot tell it from the first place
      {"aba", 'a', 1, 0},       // the first occurrence counts
      {"", 'a', 0, 0},
      {"a\xC8z", -56, 2, 1},    // character 200 is matched by the value of a signed char
      {"a\xC8z", 200, 0, 0},    // ... and not by 200
  };
  for (const FindCase& t : cases) {
    SCOPED_TRACE(std::string("text \"") + t.text + "\", c " + std::to_string(t.c));
    EXPECT_EQ(instr(t.text, t.c), t.instr_result);
    EXPECT_EQ(strpos(t.text, t.c), t.strpos_result);
  }
}

struct PadCase {
  const char* text;
  std::int16_t size;
  const char* right;  // rightpad
  const char* left;   // leftpad
};

TEST(tools_strings, pads_fill_to_one_less_than_the_size) {
  const PadCase cases[] = {
      {"ab", 5, "ab  ", "  ab"},
      {"ab", 3, "ab", "ab"},            // already size - 1 long
      {"ab", 2, "ab", "ab"},
      {"abcd", 5, "abcd", "abcd"},
      {"abcdef", 5, "abcdef", "abcdef"},  // longer texts are not cut
      {"", 4, "   ", "   "},
      {"", 1, "", ""},
      {"ab", 0, "ab", "ab"},
      {"ab", -3, "ab", "ab"},
  };
  for (const PadCase& t : cases) {
    SCOPED_TRACE(std::string("text \"") + t.text + "\", size " + std::to_string(t.size));
    // Exactly the bytes the caller must provide: the size, or the text if it is longer.
    const std::size_t bytes = std::max<std::size_t>(std::strlen(t.text) + 1,
                                                    t.size > 0 ? std::size_t(t.size) : 0);
    std::vector<char> right(bytes, 'X'), left(bytes, 'X');
    std::strcpy(right.data(), t.text);
    std::strcpy(left.data(), t.text);
    EXPECT_EQ(rightpad(right.data(), t.size), right.data());
    EXPECT_STREQ(right.data(), t.right);
    EXPECT_EQ(leftpad(left.data(), t.size), left.data());
    EXPECT_STREQ(left.data(), t.left);
  }
}

struct TrimCase {
  const char* text;
  const char* result;
};

// The heap texts come from the machine's C runtime.
class tools_heap_strings : public ScreenFixture {};

TEST_F(tools_heap_strings, ltrim_drops_leading_spaces_into_a_new_text) {
  const TrimCase cases[] = {
      {"  ab c ", "ab c "},
      {"\tab", "\tab"},  // only the space is a blank here
      {"   ", ""},
      {"", ""},
      {"ab", "ab"},
  };
  for (const TrimCase& t : cases) {
    SCOPED_TRACE(std::string("text \"") + t.text + "\"");
    const std::string input = t.text;
    char* trimmed = ltrim(input.c_str());
    ASSERT_NE(trimmed, input.c_str());
    EXPECT_STREQ(trimmed, t.result);
    EXPECT_EQ(input, t.text);
    pc::free(trimmed);
  }
}

TEST_F(tools_heap_strings, rtrim_drops_trailing_white_space_into_a_new_text) {
  const TrimCase cases[] = {
      {"ab c \t\n", "ab c"},
      {"a   ", "a"},
      {" \t\n\v\f\r", ""},
      {"", ""},
      {"ab\xFF", "ab\xFF"},  // characters from 128 up are never white space
      {"\xA0", "\xA0"},
  };
  for (const TrimCase& t : cases) {
    SCOPED_TRACE(std::string("text \"") + t.text + "\"");
    const std::string input = t.text;
    char* trimmed = rtrim(input.c_str());
    ASSERT_NE(trimmed, input.c_str());
    EXPECT_STREQ(trimmed, t.result);
    EXPECT_EQ(input, t.text);
    pc::free(trimmed);
  }
}

struct SetTrimCase {
  const char* text;
  const char* set;
  const char* left;   // LeftTrim
  const char* right;  // RightTrim
};

TEST(tools_strings, set_trims_work_in_place) {
  const SetTrimCase cases[] = {
      {"xxab", "x", "ab", "xxab"},
      {"xxx", "x", "xxx", ""},  // LeftTrim leaves a text of set characters alone, RightTrim empties it
      {"ab..", ".", "ab..", "ab"},
      {"..", ".", "..", ""},
      {"-.a.-", ".-", "a.-", "-.a"},
      {"", "x", "", ""},
      {"ab", "", "ab", "ab"},
  };
  for (const SetTrimCase& t : cases) {
    SCOPED_TRACE(std::string("text \"") + t.text + "\", set \"" + t.set + "\"");
    std::string left = t.text, right = t.text;
    EXPECT_EQ(LeftTrim(left.data(), t.set), left.data());
    EXPECT_STREQ(left.c_str(), t.left);
    EXPECT_EQ(RightTrim(right.data(), t.set), right.data());
    EXPECT_STREQ(right.c_str(), t.right);
  }
}

TEST(tools_strings, blank_string_writes_len_spaces_and_a_terminator) {
  for (const std::int16_t len : {std::int16_t{3}, std::int16_t{1}, std::int16_t{0}}) {
    SCOPED_TRACE(len);
    std::vector<char> buffer(std::size_t(len) + 1, 'X');
    BlankString(buffer.data(), len);
    EXPECT_EQ(std::string(buffer.data()), std::string(std::size_t(len), ' '));
  }
  char untouched = 'X';
  BlankString(&untouched, -1);  // no buffer to write into
  EXPECT_EQ(untouched, 'X');
}

}  // namespace
