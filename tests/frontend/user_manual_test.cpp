// The manual's one source: README.md's key-script and command-key tables and --help are made
// from the same tables, and every key name the table lists is one the parser takes.
#include "machine/frontend/user_manual.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "machine/frontend/key_script.h"
#include "machine/frontend/options.h"

namespace {

std::string readme() {
  std::ifstream in(CLOCKTST_SOURCE_DIR "/README.md");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(user_manual, readme_and_help_show_the_tables) {
  const std::string text = readme();
  ASSERT_FALSE(text.empty()) << "README.md not found";
  const std::string help = pc::help_text();
  struct Case {
    const char* where;
    const std::string& in;
    std::string block;
  };
  const Case cases[] = {
      {"README.md, key script", text, pc::manual::key_script_markdown()},
      {"README.md, command keys", text, pc::manual::command_keys_markdown()},
      {"--help, key script", help, pc::manual::key_script_help()},
      {"--help, command keys", help, pc::manual::command_keys_help()},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.in.find(c.block), std::string::npos) << c.where << " should hold:\n" << c.block;
  }
}

TEST(user_manual, every_form_of_the_table_parses) {
  const char* examples[] = {"{{}}",    "{wait 5}",   "{until Enter task}", "{snap screen.txt}",
                            "{pause}", "{step 10}", "{resume}",           "{trace t.json}"};
  for (const char* script : examples) {
    EXPECT_FALSE(pc::parse_key_script(script).error) << script;
  }
  // The key names' row: every {Name} of it, {F1} ... {F12} standing for the twelve.
  const std::string names = pc::manual::kKeyScriptSyntax[2].form;
  for (std::size_t at = names.find('{'); at != std::string::npos; at = names.find('{', at + 1)) {
    const std::string name = names.substr(at, names.find('}', at) - at + 1);
    EXPECT_FALSE(pc::parse_key_script(name).error) << name;
  }
  for (int f = 1; f <= 12; ++f) {
    const std::string name = "{F" + std::to_string(f) + "}";
    EXPECT_FALSE(pc::parse_key_script(name).error) << name;
  }
}

}  // namespace
