// The interrupt vector table: 256 four-byte entries at 0000:0000, each the far address (offset
// word, then segment word) that INT n and the hardware interrupt cycle jump to.
//
// Host: a handler is a host function, so every handler that is ever installed is given a far
// address of its own in the BIOS ROM segment (F000h), and the table in memory holds those
// addresses as on the PC. Beside it a host table caches, per vector, the address last seen and the
// handler it names; dispatch compares the cached address with the one in memory (one load each)
// and only looks the handler up again when a program wrote the table directly.
#include "machine/chips/vectors.h"

#include <array>
#include <atomic>
#include <cstring>

#include "machine/chips/internal.h"
#include "machine/chips/memory.h"
#include "machine/host/diagnostics.h"
#include "machine/host/tick_placement.h"

namespace pc {

namespace {

constexpr std::uint16_t kHandlerSegment = 0xF000;
constexpr std::uint16_t kFirstHandlerOffset = 0x1000;
constexpr std::uint16_t kHandlerSpacing = 4;
constexpr std::size_t kMaxHandlers = 4096;

// The host's side of the table, on its own pages: every interrupt reads one entry of the cache
// and one of the registry. The registry follows the cache, so that with the first 255 handlers
// seen (all a program usually installs) both reads fall on the first page.
struct alignas(4096) HostVectors {
  // Per vector: low 32 bits the far address as it lies in memory (offset low, segment high),
  // high 32 bits the registry index plus one (0: no handler). One word, so a signal never sees
  // half.
  std::array<std::atomic<std::uint64_t>, 256> cache{};
  // Handlers in the order they were first seen; the index gives the far address. Handler
  // `index` is entry index + 1, the number the cache keeps, and entry 0 stays null: "no handler"
  // needs no test of its own on the way to the handler. Appended on the CPU thread only; read
  // from any handler, so each entry is published before the count grows.
  std::array<std::atomic<Isr>, kMaxHandlers + 1> registry{};
};
HostVectors host_vectors;
constexpr auto& cache = host_vectors.cache;
constexpr auto& registry = host_vectors.registry;
std::atomic<std::size_t> registry_size{0};

inline std::uint32_t packed(FarAddress a) { return a.off | (std::uint32_t{a.seg} << 16); }

inline FarAddress unpacked(std::uint32_t raw) {
  return {static_cast<std::uint16_t>(raw >> 16), static_cast<std::uint16_t>(raw)};
}

inline std::uint32_t table_entry(std::size_t vector) {
  std::uint32_t raw;
  std::memcpy(&raw, memory() + 4 * vector, sizeof raw);  // Host: little-endian, as the PC
  return raw;
}

inline void set_table_entry(int vector, std::uint32_t raw) {
  std::memcpy(memory() + 4 * vector, &raw, sizeof raw);
}

FarAddress address_of_index(std::size_t index) {
  return {kHandlerSegment,
          static_cast<std::uint16_t>(kFirstHandlerOffset + index * kHandlerSpacing)};
}

// Registry index of handler_at(address), or kMaxHandlers when the address names none.
std::size_t index_at(FarAddress address) {
  if (address.seg != kHandlerSegment || address.off < kFirstHandlerOffset) return kMaxHandlers;
  const std::size_t delta = address.off - kFirstHandlerOffset;
  if (delta % kHandlerSpacing != 0) return kMaxHandlers;
  const std::size_t index = delta / kHandlerSpacing;
  return index < registry_size.load(std::memory_order_acquire) ? index : kMaxHandlers;
}

std::size_t register_handler(Isr handler) {
  const std::size_t size = registry_size.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < size; ++i) {
    if (registry[i + 1].load(std::memory_order_relaxed) == handler) return i;
  }
  if (size == kMaxHandlers) fatal("interrupt vectors: too many different handlers");
  registry[size + 1].store(handler, std::memory_order_relaxed);
  registry_size.store(size + 1, std::memory_order_release);
  return size;
}

}  // namespace

namespace {

// The table was written directly (or this is the first look): find the handler again and cache
// it. Out of line, so that the usual look (getvect below) stays small enough to be inlined.
[[gnu::noinline]] Isr look_up_again(int vector, std::uint32_t raw) {
  const std::size_t index = index_at(unpacked(raw));
  const std::uint64_t slot = index == kMaxHandlers ? 0 : index + 1;
  cache[vector].store(raw | (slot << 32), std::memory_order_relaxed);
  return registry[slot].load(std::memory_order_relaxed);
}

}  // namespace

PC_TICK_CODE Isr getvect(int vector) {
  if (vector < 0 || vector > 255) return nullptr;
  const auto index = static_cast<std::size_t>(vector);
  const std::uint32_t raw = table_entry(index);
  const std::uint64_t cached = cache[index].load(std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(cached) != raw) return look_up_again(vector, raw);
  return registry[cached >> 32].load(std::memory_order_relaxed);
}

void setvect(int vector, Isr handler) {
  if (vector < 0 || vector > 255) return;
  if (handler == nullptr) {
    set_table_entry(vector, 0);
    cache[vector].store(0, std::memory_order_relaxed);
    return;
  }
  const std::size_t index = register_handler(handler);
  const std::uint32_t raw = packed(address_of_index(index));
  // Host: one aligned four-byte store, so an interrupt taken in between sees the old entry or
  // the new one; the cache is checked against memory, so its order does not matter.
  set_table_entry(vector, raw);
  cache[vector].store(raw | (std::uint64_t{index + 1} << 32), std::memory_order_relaxed);
}

FarAddress far_address_of(Isr handler) {
  if (handler == nullptr) return {};
  return address_of_index(register_handler(handler));
}

Isr handler_at(FarAddress address) {
  const std::size_t index = index_at(address);
  return index == kMaxHandlers ? nullptr : registry[index + 1].load(std::memory_order_relaxed);
}

namespace internal {

void reset_vectors() {
  for (auto& entry : cache) entry.store(0, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
