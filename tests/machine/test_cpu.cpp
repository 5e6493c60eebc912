// Software interrupts, saved-handler calls and the flags word.
#include <ucontext.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include "machine_fixture.h"

namespace pc {
namespace {

using test::Booted;

constexpr std::uint8_t kChainVector = 0x60;
Isr previous_handler = nullptr;
bool flag_inside_handler = true;

// The handler that was there first: answers with every register and both result flags.
void first_handler(RegisterFrame& r) {
  flag_inside_handler = interrupts_enabled();
  EXPECT_EQ(r.ax, 0x1234);
  r.ax = 0xA001;
  r.bx = 0xA002;
  r.cx = 0xA003;
  r.dx = 0xA004;
  r.si = 0xA005;
  r.di = 0xA006;
  r.bp = 0xA007;
  r.ds = 0xA008;
  r.es = 0xA009;
  r.flags = static_cast<std::uint16_t>(r.flags | kCarryFlag | kZeroFlag);
}

// The handler that hooked the vector: passes the call on as the hardware would (flags pushed, far
// call, in a frame of its own), hands the results back and changes one register.
void hooking_handler(RegisterFrame& r) {
  RegisterFrame inner = r;
  call_isr(previous_handler, inner);
  EXPECT_FALSE(interrupts_enabled());  // the IRET of the first handler restored the masked IF
  constexpr std::uint16_t kResultFlags = kCarryFlag | kZeroFlag;
  const auto flags_word =
      static_cast<std::uint16_t>((r.flags & ~kResultFlags) | (inner.flags & kResultFlags));
  r = inner;
  r.flags = flags_word;
  r.ax = static_cast<std::uint16_t>(r.ax + 1);
}

class Cpu : public Booted {};

TEST_F(Cpu, ChainOfTwoHandlersPassesEveryRegisterAndResultFlagBack) {
  setvect(kChainVector, first_handler);
  previous_handler = getvect(kChainVector);
  setvect(kChainVector, hooking_handler);

  RegisterFrame r{};
  r.ax = 0x1234;
  interrupt(kChainVector, r);

  EXPECT_FALSE(flag_inside_handler);
  EXPECT_EQ(r.ax, 0xA002);
  EXPECT_EQ(r.bx, 0xA002);
  EXPECT_EQ(r.cx, 0xA003);
  EXPECT_EQ(r.dx, 0xA004);
  EXPECT_EQ(r.si, 0xA005);
  EXPECT_EQ(r.di, 0xA006);
  EXPECT_EQ(r.bp, 0xA007);
  EXPECT_EQ(r.ds, 0xA008);
  EXPECT_EQ(r.es, 0xA009);
  EXPECT_NE(r.flags & kCarryFlag, 0);
  EXPECT_NE(r.flags & kZeroFlag, 0);
  EXPECT_TRUE(interrupts_enabled());  // IRET restored IF from the pushed flags
}

TEST_F(Cpu, SoftwareInterruptWithInterruptsMaskedLeavesThemMasked) {
  setvect(kChainVector, first_handler);
  cli();
  RegisterFrame r{};
  r.ax = 0x1234;
  interrupt(kChainVector, r);
  EXPECT_EQ(r.flags & kInterruptFlag, 0);
  EXPECT_FALSE(interrupts_enabled());
}

TEST_F(Cpu, VectorWithoutHandlerSetsCarryAndLeavesRegisters) {
  setvect(0x5A, nullptr);
  RegisterFrame r{};
  r.ax = 0x1111;
  r.bx = 0x2222;
  r.flags = kReservedFlags;
  const auto before = diagnostic_count();
  interrupt(0x5A, r);
  EXPECT_EQ(diagnostic_count(), before + 1);
  EXPECT_EQ(last_diagnostic(), "pc: int 5Ah: no handler on the vector");
  EXPECT_EQ(r.ax, 0x1111);
  EXPECT_EQ(r.bx, 0x2222);
  EXPECT_EQ(r.flags, kReservedFlags | kCarryFlag);
  EXPECT_TRUE(interrupts_enabled());
}

TEST_F(Cpu, CallIsrPushesCurrentFlagsAndTakesIfFromTheHandlersIret) {
  struct Case {
    bool if_before;
    bool handler_clears_if;
    bool if_after;
  };
  for (const Case c :
       {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
    c.if_before ? sti() : cli();
    static bool clear_if;
    static bool seen_if;
    clear_if = c.handler_clears_if;
    RegisterFrame r{};
    call_isr(
        [](RegisterFrame& f) {
          seen_if = interrupts_enabled();  // a call leaves IF as it was
          if (clear_if) f.flags = static_cast<std::uint16_t>(f.flags & ~kInterruptFlag);
        },
        r);
    EXPECT_EQ(seen_if, c.if_before);
    EXPECT_EQ(interrupts_enabled(), c.if_after);
  }
}

TEST_F(Cpu, FlagsWordHasReservedBitAndInterruptFlag) {
  EXPECT_EQ(flags(), kReservedFlags | kInterruptFlag);
  cli();
  EXPECT_EQ(flags(), kReservedFlags);
}

TEST_F(Cpu, HaltSleepsUntilAKeyTypedOnAnotherThreadIsServiced) {
  static std::optional<Key> taken;
  taken.reset();
  setvect(kVectorKeyboard, [](RegisterFrame&) {
    taken = take_key();
    outportb(kPicCommandPort, kPicEndOfInterrupt);
  });
  std::thread typist([] {
    block_machine_signals();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type_key({0x1E, 'a'});
  });
  halt();
  typist.join();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (Key{0x1E, 'a'}));
  EXPECT_EQ(inportb(kKeyboardDataPort), 0x1E);
}

// A handler delivered from the wake-up signal runs with the machine's signals still blocked;
// a halt inside it must open them, or the next key's signal could never wake it.
TEST_F(Cpu, HaltInsideAHandlerDeliveredFromASignalIsWokenByTheNextKey) {
  static std::vector<Key> taken;
  static std::atomic<bool> handler_done{false};
  taken.clear();
  handler_done = false;
  setvect(kVectorKeyboard, [](RegisterFrame&) {
    if (auto key = take_key()) taken.push_back(*key);
    outportb(kPicCommandPort, kPicEndOfInterrupt);
    if (taken.size() == 1) {
      sti();
      halt();  // the second key ends it
      handler_done = true;
    }
  });
  std::thread typist([] {
    block_machine_signals();
    type_key({0x1E, 'a'});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type_key({0x30, 'b'});
  });
  const auto start = std::chrono::steady_clock::now();
  while (!handler_done && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
  }
  typist.join();
  EXPECT_TRUE(handler_done);
  EXPECT_EQ(taken, (std::vector<Key>{{0x1E, 'a'}, {0x30, 'b'}}));
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, keyboard_signal()));
}

// The halt's races below: a key typed into the halt's condition, its wake-up signal held back.

// The keyboard's handler for them: whether it took a key.
std::atomic<bool> key_taken{false};
void take_the_key(RegisterFrame&) {
  if (take_key()) key_taken = true;
  outportb(kPicCommandPort, kPicEndOfInterrupt);
}

// The clock is manual, so nothing but the key's signal wakes the halt: after 2 s the watchdog
// sends wake-ups to the processor thread (the one that made it) until it is stopped, so that a
// lost one fails the test on its time instead of hanging it.
class Watchdog {
 public:
  Watchdog()
      : cpu_(pthread_self()), thread_([this] {
          block_machine_signals();
          const auto start = std::chrono::steady_clock::now();
          while (!stopped_) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
              pthread_kill(cpu_, keyboard_signal());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Watchdog() { stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stopped_{false};
  pthread_t cpu_;
  std::thread thread_;
};

sigset_t wake_up_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, keyboard_signal());
  return set;
}

// Another thread types a key while this one has the key's signal blocked: the request is in the
// keyboard controller, its signal waits until the caller lets it in.
void type_a_key_with_its_signal_held() {
  const sigset_t wake_up = wake_up_signal();
  pthread_sigmask(SIG_BLOCK, &wake_up, nullptr);
  std::thread typist([] {
    block_machine_signals();
    type_key({0x1E, 'a'});
  });
  typist.join();
}

// A request whose signal comes after halt_until last asked its condition and before it sleeps
// must end the wait at once. The key's signal is let in inside the condition itself, just after
// it found no key.
TEST_F(Cpu, HaltUntilIsWokenByARequestThatComesBetweenItsLookAndItsWait) {
  static std::atomic<int> looks{0};
  key_taken = false;
  looks = 0;
  setvect(kVectorKeyboard, take_the_key);
  Watchdog watchdog;
  const auto start = std::chrono::steady_clock::now();
  halt_until([] {
    const bool ready = key_taken;
    if (looks++ == 0) {
      type_a_key_with_its_signal_held();
      const sigset_t wake_up = wake_up_signal();
      pthread_sigmask(SIG_UNBLOCK, &wake_up, nullptr);  // the key's signal is taken here
    }
    return ready;
  });
  const auto waited = std::chrono::steady_clock::now() - start;
  watchdog.stop();
  EXPECT_TRUE(key_taken);
  EXPECT_EQ(looks, 2);
  EXPECT_LT(waited, std::chrono::seconds(1));
}

#if defined(__x86_64__)
// The same race one instruction later: the key's signal comes at the very instruction that
// enters the halt's wait, its system call. As above, the key is typed inside the condition while
// its signal is held back; then the processor is stepped (the trap flag) from the end of that
// look on. At each step a SIGTRAP handler looks at the instruction that comes next, and at a
// system call it lets the held-back signal in (the mask that the step's return puts back) and
// stops stepping. A wait that could sleep through a signal taken just before its system call
// sleeps here until the watchdog's wake-up. (Where the wait is a restartable sequence, the first
// step inside it moves the thread out of it, so the halt looks again and finds the key before
// any system call.)
TEST_F(Cpu, HaltUntilIsWokenByARequestThatComesJustBeforeItsWaitEntersTheHost) {
  static std::atomic<int> looks{0};
  key_taken = false;
  looks = 0;
  setvect(kVectorKeyboard, take_the_key);
  struct sigaction step {};
  struct sigaction before_test {};
  step.sa_sigaction = [](int, siginfo_t*, void* context) {
    auto* machine = static_cast<ucontext_t*>(context);
    const auto* next = reinterpret_cast<const unsigned char*>(machine->uc_mcontext.gregs[REG_RIP]);
    if (next[0] == 0x0F && next[1] == 0x05) {  // SYSCALL
      sigdelset(&machine->uc_sigmask, keyboard_signal());
      machine->uc_mcontext.gregs[REG_EFL] &= ~greg_t{0x100};
    }
  };
  step.sa_flags = SA_SIGINFO;
  sigemptyset(&step.sa_mask);
  sigaction(SIGTRAP, &step, &before_test);
  Watchdog watchdog;
  const auto start = std::chrono::steady_clock::now();
  halt_until([] {
    const bool ready = key_taken;
    if (looks++ == 0) {
      type_a_key_with_its_signal_held();
      asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
    }
    return ready;
  });
  // No more steps (the halt may have returned before any system call), the signal let in.
  asm volatile("pushfq\n\tandq $~0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
  const auto waited = std::chrono::steady_clock::now() - start;
  const sigset_t wake_up = wake_up_signal();
  pthread_sigmask(SIG_UNBLOCK, &wake_up, nullptr);
  watchdog.stop();
  sigaction(SIGTRAP, &before_test, nullptr);
  EXPECT_TRUE(key_taken);
  EXPECT_LT(waited, std::chrono::seconds(1));
}
#endif

TEST_F(Cpu, KeysTypedOnTheCpuThreadInterruptAtOnceOneAfterAnother) {
  static std::vector<Key> taken;
  taken.clear();
  setvect(kVectorKeyboard, [](RegisterFrame&) {
    if (auto key = take_key()) taken.push_back(*key);
    outportb(kPicCommandPort, kPicEndOfInterrupt);
  });
  cli();
  EXPECT_TRUE(type_key({0x10, 'q'}));
  EXPECT_TRUE(type_key({0x11, 'w'}));
  EXPECT_TRUE(taken.empty());
  sti();  // the first key's IRQ 1; taking it raises the line again for the second
  EXPECT_EQ(taken, (std::vector<Key>{{0x10, 'q'}, {0x11, 'w'}}));
}

TEST_F(Cpu, KeyboardQueueRefusesKeysWhenFull) {
  cli();
  int accepted = 0;
  while (type_key({0x02, '1'}) && accepted < 1000) ++accepted;
  EXPECT_GT(accepted, 15);
  EXPECT_LT(accepted, 1000);
  EXPECT_TRUE(take_key().has_value());
  EXPECT_TRUE(type_key({0x03, '2'}));
}

}  // namespace
}  // namespace pc
