// The key-script parser: one pass over the script's characters, each plain character a key,
// each brace group a named key or a command.
#include "machine/frontend/key_script.h"

#include "machine/frontend/keys.h"
#include "machine/frontend/utf8.h"

#include <utility>

namespace pc {
namespace {

// The script as characters (UTF-8 decoded), each with its 1-based position.
struct Char {
  char32_t code;
  // Counts characters, not bytes, so an error after an accented letter still points at the right
  // place.
  std::size_t position;
};

// Appends the decoded characters to the list and stops at the first malformed sequence, giving the
// position that character would have had.
std::optional<KeyScriptError> decode_utf8(std::string_view text, std::vector<Char>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t position = out.size() + 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0xA9 matches no pattern and gets 0, which is refused below.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                 : (lead >> 3) == 0x1E ? 4 : 0;
    // Also refuses a sequence cut off by the end of the text, so the loop below never reads past
    // it.
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      return KeyScriptError{"invalid UTF-8", position};
    }
    // The mask drops the length bits of the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and adding the
    // six bits 0x29 gives 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return KeyScriptError{"invalid UTF-8", position};
      code = (code << 6) | (next & 0x3F);
    }
    out.push_back({code, position});
    i += static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

// Walks the characters with one index. Each step either moves the index forward or returns an
// error, so the loop in run ends.
class Parser {
 public:
  explicit Parser(std::vector<Char> chars) : chars_(std::move(chars)) {}

  ParsedKeyScript run() {
    ParsedKeyScript result;
    while (!result.error && at_ < chars_.size()) {
      result.error = step(result.actions);
    }
    // A script is accepted whole or not at all: the actions parsed before the error are dropped.
    if (result.error) result.actions.clear();
    return result;
  }

 private:
  bool next_is(char32_t c) const { return at_ + 1 < chars_.size() && chars_[at_ + 1].code == c; }

  std::optional<KeyScriptError> step(std::vector<KeyAction>& actions) {
    const Char c = chars_[at_];
    // Doubled braces are tested before single ones; otherwise {{ would open a group. The script
    // {{a}} types three keys: an opening brace, a and a closing brace.
    if (c.code == '{' && next_is('{')) return type('{', c.position, actions, 2);
    if (c.code == '}' && next_is('}')) return type('}', c.position, actions, 2);
    if (c.code == '}') return KeyScriptError{"'}' without '{' (type }} for a brace)", c.position};
    if (c.code == '{') return group(actions);
    return type(c.code, c.position, actions, 1);
  }

  // Adds one key and moves past the characters that spelled it: two for a doubled brace, otherwise
  // one. On an error the index stays where it was.
  std::optional<KeyScriptError> type(char32_t code, std::size_t position,
                                     std::vector<KeyAction>& actions, std::size_t width) {
    if (code == 0) return KeyScriptError{"a NUL character", position};
    const auto key = key_for_char(code);  // control characters: their Ctrl combination
    if (!key) return KeyScriptError{"a character the PC keyboard cannot type", position};
    add<TypeKeyAction>(actions, *key);
    at_ += width;
    return std::nullopt;
  }

  // A brace group: {Name}, {wait MS}, {until TEXT} or {snap PATH}. `at_` is on the '{'.
  std::optional<KeyScriptError> group(std::vector<KeyAction>& actions) {
    // Kept so that an error found further on can point at the group's opening brace.
    const std::size_t open = chars_[at_].position;
    ++at_;
    std::string word;
    while (at_ < chars_.size() && chars_[at_].code != '}' && chars_[at_].code != ' ') {
      append_utf8(word, chars_[at_++].code);
    }
    if (at_ == chars_.size()) return KeyScriptError{"missing '}'", open};
    if (chars_[at_].code == '}') {
      ++at_;
      // Caught before the key lookup, so {wait} is reported as lacking an argument and not as an
      // unknown key.
      if (word == "wait" || word == "until" || word == "snap" || word == "step" ||
          word == "trace") {
        return KeyScriptError{"{" + word + "} needs an argument", open};
      }
      if (word == "pause" || word == "resume") {
        add<HostAction>(actions,
                        word == "pause" ? HostAction::What::Pause : HostAction::What::Resume, 0u,
                        std::string());
        return std::nullopt;
      }
      const auto key = key_for_name(word);
      if (!key) return KeyScriptError{"unknown key name {" + word + "}", open};
      add<TypeKeyAction>(actions, *key);
      return std::nullopt;
    }
    // A second space belongs to the argument: {until} would then look for text that starts with a
    // space, and {wait} would refuse it as a non-digit.
    ++at_;  // the one space between the command word and its argument
    const std::size_t argument_position = at_ < chars_.size() ? chars_[at_].position : open;
    std::string argument;
    if (auto error = read_argument(argument, open)) return error;
    // The two numeric commands go before the empty check, so {wait } gets the message about a bad
    // number, with its range.
    if (word == "wait") return wait(argument, argument_position, actions);
    if (word == "step") return step(argument, argument_position, actions);
    if (argument.empty()) return KeyScriptError{"{" + word + "} needs an argument", open};
    if (word == "until") {
      add<UntilAction>(actions, argument);
    } else if (word == "snap") {
      add<SnapAction>(actions, argument);
    } else if (word == "trace") {
      add<HostAction>(actions, HostAction::What::Trace, 0u, argument);
    } else {
      // A key name, pause or resume followed by a space also ends here, since none of them takes
      // an argument.
      return KeyScriptError{"unknown command {" + word + " ...}", open};
    }
    return std::nullopt;
  }

  // The argument of a command up to its closing '}', with }} and {{ standing for braces.
  std::optional<KeyScriptError> read_argument(std::string& argument, std::size_t open) {
    while (at_ < chars_.size()) {
      const Char c = chars_[at_];
      // The doubled brace wins over the closing one. In {until a}}} the first two braces add one
      // to the text and the third closes the group; {until a}} therefore fails with a missing
      // brace.
      if ((c.code == '}' || c.code == '{') && next_is(c.code)) {
        append_utf8(argument, c.code);
        at_ += 2;
      } else if (c.code == '}') {
        ++at_;
        return std::nullopt;
      } else if (c.code == '{') {
        return KeyScriptError{"'{' inside a command (type {{ for a brace)", c.position};
      } else {
        append_utf8(argument, c.code);
        ++at_;
      }
    }
    return KeyScriptError{"missing '}'", open};
  }

  // Overload for the argument of {step N}, told apart from the parsing step by its parameters.
  // Seven digits at most keep the sum far from overflow, but leading zeros count towards them.
  static std::optional<KeyScriptError> step(const std::string& digits, std::size_t position,
                                            std::vector<KeyAction>& actions) {
    std::uint64_t ticks = 0;
    bool ok = !digits.empty() && digits.size() <= 7;
    for (char d : digits) {
      // Once a character fails, the flag stays false and the remaining digits are no longer added.
      ok = ok && d >= '0' && d <= '9';
      if (ok) ticks = ticks * 10 + static_cast<std::uint64_t>(d - '0');
    }
    if (!ok || ticks == 0 || ticks > kMaxStepTicks) {
      return KeyScriptError{"bad number of ticks '" + digits + "' (1 to 1000000)", position};
    }
    add<HostAction>(actions, HostAction::What::Step, static_cast<std::uint32_t>(ticks),
                    std::string());
    return std::nullopt;
  }

  // Works as the tick parser does, except that zero is accepted: {wait 0} is a valid action.
  static std::optional<KeyScriptError> wait(const std::string& digits, std::size_t position,
                                            std::vector<KeyAction>& actions) {
    std::uint64_t ms = 0;
    bool ok = !digits.empty() && digits.size() <= 7;
    for (char d : digits) {
      ok = ok && d >= '0' && d <= '9';
      if (ok) ms = ms * 10 + static_cast<std::uint64_t>(d - '0');
    }
    if (!ok || ms > kMaxWaitMs) {
      return KeyScriptError{"bad number of milliseconds '" + digits + "' (0 to 3600000)",
                            position};
    }
    add<WaitAction>(actions, static_cast<std::uint32_t>(ms));
    return std::nullopt;
  }

  // Appends an action, its variant made in its place in the list. The action itself is built
  // with braces: clang 14 has no parenthesised construction of aggregates, which an in-place
  // construction of the action would need; and moving a whole variant into the list draws a
  // false maybe-uninitialized warning from gcc 12.
  template <class Action, class... Args>
  static void add(std::vector<KeyAction>& actions, Args&&... args) {
    actions.emplace_back().template emplace<Action>(Action{std::forward<Args>(args)...});
  }

  std::vector<Char> chars_;
  // Index of the next character not yet consumed; it equals the list's size at the end of the
  // script.
  std::size_t at_ = 0;
};

}  // namespace

std::string KeyScriptError::message() const {
  return what + " at position " + std::to_string(position);
}

ParsedKeyScript parse_key_script(std::string_view script) {
  std::vector<Char> chars;
  // The whole script is decoded before any of it is parsed, so malformed UTF-8 near the end is
  // reported ahead of a brace error near the start.
  if (auto error = decode_utf8(script, chars)) return {{}, error};
  return Parser(std::move(chars)).run();
}

}  // namespace pc
