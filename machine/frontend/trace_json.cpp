// The scheduling trace as JSON Trace Event Format.
#include "machine/frontend/trace_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc::trace {

namespace {

// Turns a finished Timeline into one JSON text in memory and puts that text on disk. timeline_json
// writes a header with the totals, then the track names, slices, halts, instants and counters as
// events of one array. The small helpers each return or append a piece of text, so no state
// outlives a call. write_json_file joins the two halves, and write_text_file knows nothing of
// JSON, so other text output can go through it too.
constexpr int kPid = 1;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Microseconds, as the format counts them, with the nanoseconds kept as a fraction.
std::string us(std::uint64_t ns) {
  // Integer division and remainder keep full precision where a double could round a long trace's
  // times. The remainder is padded to three digits: 1234567 ns gives "1234.567" and 5 ns gives
  // "0.005".
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ns / 1000),
                static_cast<unsigned long long>(ns % 1000));
  return text;
}

// `args` must already be a JSON object, and `name` goes in without escaping, so callers pass plain
// literals. The trailing comma relies on another event following.
void metadata(std::string& out, int tid, const char* name, const std::string& args) {
  out += "{\"ph\":\"M\",\"pid\":" + std::to_string(kPid) + ",\"tid\":" + std::to_string(tid) +
         ",\"name\":\"" + name + "\",\"args\":" + args + "},\n";
}

// The name serves twice, as the counter's title and as the key of its single series inside args.
void counter(std::string& out, const char* name, const std::vector<CounterSample>& samples) {
  for (const auto& s : samples) {
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", s.value);
    out += "{\"ph\":\"C\",\"pid\":" + std::to_string(kPid) + ",\"name\":" + quoted(name) +
           ",\"ts\":" + us(s.ns) + ",\"args\":{" + quoted(name) + ":" + value + "}},\n";
  }
}

}  // namespace

std::string timeline_json(const Timeline& t) {
  std::string out;
  // A rough guess at the final size to avoid repeated reallocation; the string still grows if the
  // guess is low.
  out.reserve(256 + t.slices.size() * 140 + t.instants.size() * 120);
  out += "{\"displayTimeUnit\":\"ms\",\n\"otherData\":{\"dropped_records\":" +
         std::to_string(t.dropped) + ",\"traced_us\":" + us(t.end_ns - t.begin_ns) +
         ",\"tick_period_us\":" + us(static_cast<std::uint64_t>(t.tick_period_ns)) +
         ",\"ticks\":" + std::to_string(t.ticks()) + "},\n\"traceEvents\":[\n";
  metadata(out, 0, "process_name", "{\"name\":\"clocktst\"}");
  for (int slot = 0; slot < kSlots; ++slot) {
    // A slot that never appears gets no metadata, so the viewer shows no empty track for it.
    if (!t.slot_used[slot]) continue;
    metadata(out, slot, "thread_name", "{\"name\":" + quoted(t.slot_name(slot)) + "}");
    metadata(out, slot, "thread_sort_index", "{\"sort_index\":" + std::to_string(slot) + "}");
  }
  for (const auto& s : t.slices) {
    out += "{\"ph\":\"X\",\"cat\":\"run\",\"pid\":" + std::to_string(kPid) +
           ",\"tid\":" + std::to_string(s.slot) + ",\"name\":" + quoted(t.slice_name(s)) +
           ",\"ts\":" + us(s.begin_ns) + ",\"dur\":" + us(s.end_ns - s.begin_ns) +
           ",\"args\":{\"halted_us\":" + us(s.halted_ns) + "}},\n";
  }
  // Halts share the tid of their slice and lie within its times, which is what makes a viewer nest
  // them under it.
  for (const auto& h : t.halts) {
    out += "{\"ph\":\"X\",\"cat\":\"halt\",\"pid\":" + std::to_string(kPid) +
           ",\"tid\":" + std::to_string(h.slot) + ",\"name\":\"halt\",\"ts\":" + us(h.begin_ns) +
           ",\"dur\":" + us(h.end_ns - h.begin_ns) + "},\n";
  }
  for (const auto& i : t.instants) {
    if (i.kind == Kind::Tick) continue;  // the ticks per second counter stands for them
    out += "{\"ph\":\"i\",\"s\":\"t\",\"cat\":\"kernel\",\"pid\":" + std::to_string(kPid) +
           ",\"tid\":" + std::to_string(i.slot) + ",\"name\":" + quoted(instant_name(i.kind)) +
           ",\"ts\":" + us(i.ns);
    // args is left out altogether when the instant has no detail.
    const std::string detail = instant_detail(i);
    if (!detail.empty()) out += ",\"args\":{\"detail\":" + quoted(detail) + "}";
    out += "},\n";
  }
  counter(out, "tasks", t.tasks);
  counter(out, "ticks per second", t.ticks_per_second);
  counter(out, "keyboard buffer", t.keyboard_fill);
  // The last event ends without a comma.
  out += "{\"ph\":\"M\",\"pid\":" + std::to_string(kPid) +
         ",\"tid\":0,\"name\":\"process_sort_index\",\"args\":{\"sort_index\":0}}\n]}\n";
  return out;
}

// The text goes to "<path>.partial" first and is renamed over `path` only after a complete write
// and a successful close, so a failure leaves an earlier file at `path` as it was. O_NOFOLLOW
// makes the open fail if the temporary name is a symbolic link.
std::string write_text_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".partial";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        0644);
  if (fd < 0) return path + ": " + std::strerror(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take only part of the text, so the loop goes on from `done`; an interrupted call
    // is simply repeated.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno and would loop for ever, so it is reported as a full disk. The
      // reason is built before close and unlink, which may change errno.
      const std::string reason = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      ::unlink(temporary.c_str());
      return reason;
    }
    done += static_cast<std::size_t>(n);
  }
  // close comes first because some file systems report a failed write only there; if it fails, the
  // rename is not tried.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return reason;
  }
  return "";
}

std::string write_json_file(const Timeline& timeline, const std::string& path) {
  return write_text_file(path, timeline_json(timeline));
}

}  // namespace pc::trace
