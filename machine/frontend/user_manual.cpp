// The manual's tables, written out for --help, README.md and the status bar.
#include "machine/frontend/user_manual.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace pc::manual {
namespace {

constexpr std::size_t kHelpWidth = 92;
constexpr std::size_t kHelpIndent = 2;
constexpr std::size_t kHelpTextColumn = 21;

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// `text` filled into lines from `column` to kHelpWidth; the first line continues `out`'s last
// line when that one ends at `column` or before, else starts a line of its own.
void fill(std::string& out, std::string_view text, std::size_t column) {
  std::size_t line_start = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
  std::size_t length = out.size() - line_start;
  if (length > column) {
    out += '\n';
    length = 0;
  }
  out.append(column - length, ' ');
  length = column;
  bool line_empty = true;
  for (const std::string_view word : words_of(text)) {
    if (!line_empty && length + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(column, ' ');
      length = column;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++length;
    }
    out += word;
    length += word.size();
    line_empty = false;
  }
  out += '\n';
}

// A form as README.md writes it: every brace group ({{, }}, {Enter}, {wait MS}) as code.
std::string markdown_form(std::string_view form) {
  std::string out;
  std::size_t at = 0;
  while (at < form.size()) {
    std::size_t end = at + 1;
    if (form.substr(at, 2) == "{{" || form.substr(at, 2) == "}}") {
      end = at + 2;
    } else if (form[at] == '{') {
      end = std::min(form.find('}', at), form.size() - 1) + 1;
    } else {
      out += form[at++];
      continue;
    }
    out += '`';
    out += form.substr(at, end - at);
    out += '`';
    at = end;
  }
  return out;
}

std::vector<CommandKey> keys_in_order() {
  std::vector<CommandKey> keys(std::begin(kCommandKeys), std::end(kCommandKeys));
  std::sort(keys.begin(), keys.end(),
            [](const CommandKey& a, const CommandKey& b) { return a.key < b.key; });
  return keys;
}

}  // namespace

std::string key_script_help() {
  std::string out = "Key script:\n";
  for (const ScriptForm& row : kKeyScriptSyntax) {
    // A form too long for its column is filled on lines of its own, the text below it.
    const std::string_view form = row.form;
    if (kHelpIndent + form.size() + 1 <= kHelpTextColumn) {
      out.append(kHelpIndent, ' ');
      out += form;
    } else {
      fill(out, form, kHelpIndent);
      out.pop_back();
    }
    fill(out, row.does, kHelpTextColumn);
  }
  fill(out, kKeyScriptRules, kHelpIndent);
  return out;
}

std::string command_keys_help() {
  std::string out = "Command keys of the console (either case):\n";
  for (const CommandKey& row : kCommandKeys) {
    out += "  ";
    out += row.key;
    fill(out, row.command, 5);
  }
  return out;
}

std::string key_script_markdown() {
  std::string out = "| Form | What it does |\n|---|---|\n";
  for (const ScriptForm& row : kKeyScriptSyntax) {
    out += "| " + markdown_form(row.form) + " | " + row.does + " |\n";
  }
  return out + "\n" + kKeyScriptRules + "\n";
}

std::string command_keys_markdown() {
  std::string out = "| Key | Command |\n|---|---|\n";
  for (const CommandKey& row : kCommandKeys) {
    out += "| ";
    out += row.key;
    out += std::string(" | ") + row.command + " |\n";
  }
  return out;
}

std::string status_keys_long() {
  std::string out;
  for (const CommandKey& row : keys_in_order()) {
    if (!out.empty()) out += "  ";
    out += row.key;
    out += ' ';
    out += row.label;
  }
  return out;
}

std::string status_keys_short() {
  std::string out = "Keys:";
  for (const CommandKey& row : keys_in_order()) {
    out += ' ';
    out += row.key;
  }
  return out;
}

}  // namespace pc::manual
