// The key-script parser: what each piece of syntax turns into, and where faults are reported.
#include "machine/frontend/key_script.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using pc::Key;
using pc::KeyAction;

// The action expected for one typed key: scan code first, then the character, which is 0 for keys
// that have none, such as Home.
KeyAction key(std::uint8_t scan, std::uint8_t ch) { return pc::TypeKeyAction{Key{scan, ch}}; }

TEST(key_script, plain_characters_and_named_keys) {
  struct Case {
    const char* script;
    std::vector<KeyAction> actions;
  };
  // Shifted characters carry the scan code of the key they sit on, so '!' and '1' both have 02h.
  // Key names are matched without regard to case, and a doubled brace types a single one. Glyphs
  // typed by Alt and the numeric pad have scan code 0.
  const Case cases[] = {
      {"", {}},
      {"aQ1", {key(0x1E, 'a'), key(0x10, 'Q'), key(0x02, '1')}},
      {"!@ ~", {key(0x02, '!'), key(0x03, '@'), key(0x39, ' '), key(0x29, '~')}},
      {"{Enter}{Esc}{Backspace}{Tab}",
       {key(0x1C, 0x0D), key(0x01, 0x1B), key(0x0E, 0x08), key(0x0F, 0x09)}},
      {"{Home}{End}{Ins}{Del}{PgUp}{PgDn}",
       {key(0x47, 0), key(0x4F, 0), key(0x52, 0), key(0x53, 0), key(0x49, 0), key(0x51, 0)}},
      {"{Up}{Down}{Left}{Right}", {key(0x48, 0), key(0x50, 0), key(0x4B, 0), key(0x4D, 0)}},
      {"{F1}{F10}{F11}{F12}", {key(0x3B, 0), key(0x44, 0), key(0x85, 0), key(0x86, 0)}},
      {"{enter}{HOME}", {key(0x1C, 0x0D), key(0x47, 0)}},
      {"{{}}", {key(0x1A, '{'), key(0x1B, '}')}},
      {"\u263A\u2588", {key(0, 0x01), key(0, 0xDB)}},  // code page 437 glyphs, Alt + numeric pad
      // Control characters: the Ctrl combination the keyboard sends for each.
      {"\x01\x03\x1A", {key(0x1E, 0x01), key(0x2E, 0x03), key(0x2C, 0x1A)}},
      {"\x1C\x1D\x1E\x1F", {key(0x2B, 0x1C), key(0x1B, 0x1D), key(0x07, 0x1E), key(0x0C, 0x1F)}},
      {"\r\n\t\x1B\b", {key(0x1C, 0x0D), key(0x1C, 0x0A), key(0x0F, 0x09), key(0x01, 0x1B),
                       key(0x0E, 0x08)}},
  };
  for (const Case& c : cases) {
    const auto parsed = pc::parse_key_script(c.script);
    // The streamed message is evaluated only when the assertion fails, which is when there is an
    // error to dereference.
    ASSERT_FALSE(parsed.error) << c.script << ": " << parsed.error->message();
    EXPECT_EQ(parsed.actions, c.actions) << c.script;
  }
}

TEST(key_script, commands_and_their_arguments) {
  const auto parsed = pc::parse_key_script(
      "M{wait 3000}{until Enter task index}{snap out/a b.txt}{until a}}b{{c}{wait 0}");
  ASSERT_FALSE(parsed.error) << parsed.error->message();
  // Doubled braces are undone inside an argument as well, so "a}}b{{c" arrives as "a}b{c", and the
  // single brace after it closes the command. Spaces and slashes in a path pass through unchanged,
  // and a wait of 0 still yields an action.
  const std::vector<KeyAction> expected = {
      key(0x32, 'M'),
      pc::WaitAction{3000},
      pc::UntilAction{"Enter task index"},
      pc::SnapAction{"out/a b.txt"},
      pc::UntilAction{"a}b{c"},
      pc::WaitAction{0},
  };
  EXPECT_EQ(parsed.actions, expected);
  // One space separates command and argument; further spaces belong to the argument.
  const auto spaced = pc::parse_key_script("{until  Bye}");
  ASSERT_FALSE(spaced.error);
  // The first space ends the command name and the second stays in the text searched for.
  EXPECT_EQ(spaced.actions, std::vector<KeyAction>{pc::UntilAction{" Bye"}});
}

// Positions start at 1 and count characters, not bytes: in the case with é and € the fault is at
// 2, although é takes two bytes in UTF-8. Unknown names, missing closing braces and missing
// arguments point at the opening brace; a bad number points at the argument, which in "{wait 12x}"
// starts at character 7.
TEST(key_script, faults_are_reported_with_their_position) {
  struct Case {
    // A string_view carries its own length, which lets a script hold a NUL; as a plain C string
    // that case would end after "ab" and parse without a fault.
    std::string_view script;
    const char* message;
  };
  const Case cases[] = {
      {"ab{Foo}", "unknown key name {Foo} at position 3"},
      {"{Enter", "missing '}' at position 1"},
      {"xy{until abc", "missing '}' at position 3"},
      {"{wait 12x}", "bad number of milliseconds '12x' (0 to 3600000) at position 7"},
      {"{wait }", "bad number of milliseconds '' (0 to 3600000) at position 7"},
      {"{wait 3600001}", "bad number of milliseconds '3600001' (0 to 3600000) at position 7"},
      {"{wait 99999999999999999999}",
       "bad number of milliseconds '99999999999999999999' (0 to 3600000) at position 7"},
      {"{wait}", "{wait} needs an argument at position 1"},
      {"{until }", "{until} needs an argument at position 1"},
      {"{snap}", "{snap} needs an argument at position 1"},
      {"{jump 3}", "unknown command {jump ...} at position 1"},
      {"a}b", "'}' without '{' (type }} for a brace) at position 2"},
      {"{until a{b}", "'{' inside a command (type {{ for a brace) at position 9"},
      {std::string_view("ab\0cd", 5), "a NUL character at position 3"},
      {"\u00e9\u20ac", "a character the PC keyboard cannot type at position 2"},  // é is 82h, € is none
      {"a\xC3", "invalid UTF-8 at position 2"},
  };
  for (const Case& c : cases) {
    const auto parsed = pc::parse_key_script(c.script);
    // Must stop the test here, since the next line dereferences the error.
    ASSERT_TRUE(parsed.error) << c.script;
    EXPECT_EQ(parsed.error->message(), c.message) << c.script;
    // Actions read before the fault are not handed out: "ab{Foo}" yields none, although a and b
    // are valid keys.
    EXPECT_TRUE(parsed.actions.empty()) << c.script;
  }
}

}  // namespace
