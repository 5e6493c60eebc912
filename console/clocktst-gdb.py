# gdb commands for clocktst that know the task kernel's slots.
#
# gdb loads this file by itself for clocktst (the build puts it beside the program as
# clocktst-gdb.py; gdb wants that folder in its auto-load safe path), or by hand with
# "source clocktst-gdb.py".
#
#   info slots   one line per occupied slot of the task table: state, slice, ticks left, suspend
#                and kill counts, saved stack pointer, stack high-water, the function it is in
#                (the running slot marked with *)
#   slot N       show slot N as it was when it was switched out: bt, frame, up, info locals
#                then walk that task's stack, on the processor's thread
#   slot         back to the running task
#
# The machine's host signals (SIGALRM, the timer; SIGUSR1, device wake-ups) pass to the program
# silently, so that a session starts cleanly.
#
# How a switched-out slot is shown: a task that does not hold the processor is its stack, and
# the stack pointer saved in its record leads to what the switch routine pushed there (the
# callee-saved registers and the return address into the tick handler). "slot N" loads those
# into the processor thread's registers as they were on entry to the switch routine, so that
# gdb's own unwinder walks the task's frames; the thread's real registers are kept and put
# back by "slot", and before anything resumes the program (the commands that do have hooks).

import gdb

MACHINE_SIGNALS = ("SIGALRM", "SIGUSR1")

# What the switch routine leaves on a stack (machine/host/stack_switch_x86_64.S), from the saved
# stack pointer upward: MXCSR and the x87 control word (8 bytes), r15, r14, r13, r12, rbx, rbp,
# and the return address.
X86_64_SAVED = (("r15", 8), ("r14", 16), ("r13", 24), ("r12", 32), ("rbx", 40), ("rbp", 48))
X86_64_RETURN = 56

# The commands that let the program run again; each gets a hook that first puts the real
# registers back.
RESUMING_COMMANDS = ("run", "start", "starti", "continue", "next", "step", "nexti", "stepi",
                     "finish", "until", "advance", "jump", "signal", "detach", "kill")

GUARD_BYTE = 0xA5  # the pattern at the low end of a task's own stack


def quiet_machine_signals():
    for name in MACHINE_SIGNALS:
        gdb.execute("handle %s nostop noprint pass" % name, to_string=True)


def number(value):
    """A field as a Python int, whether plain or wrapped in std::atomic."""
    try:
        return int(value)
    except gdb.error:
        pass
    kind = value.type.strip_typedefs()
    if kind.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        raise gdb.GdbError("cannot read %s as a number" % value.type)
    for field in kind.fields():
        if field.name in ("_M_i", "_M_base", "_M_b", "_M_p") or field.is_base_class:
            try:
                return number(value[field])
            except (gdb.error, ValueError):
                continue
    raise gdb.GdbError("cannot read %s as a number" % value.type)


def static_symbol(name, source):
    """A file-local symbol of the program, from the source file whose name ends with `source`.
    With link-time optimisation that file's own entry can be a copy without storage, the
    variable itself being listed under another file: then the one candidate that has storage."""
    values = [(symbol, symbol.value()) for symbol in gdb.lookup_static_symbols(name)]
    stored = [(symbol, value) for symbol, value in values if not value.is_optimized_out]
    own = [value for symbol, value in stored
           if symbol.symtab is not None and symbol.symtab.filename.endswith(source)]
    if own:
        return own[0]
    if len(stored) == 1:
        return stored[0][1]
    raise gdb.GdbError("%s of %s not found: is this clocktst, built with debug information?"
                       % (name, source))


def global_value(name):
    symbol = gdb.lookup_global_symbol(name)
    if symbol is None:
        raise gdb.GdbError("%s not found: is this clocktst, built with debug information?" % name)
    return symbol.value()


def require_process():
    if gdb.selected_inferior().pid == 0 or gdb.selected_thread() is None:
        raise gdb.GdbError("The program is not being run.")


def require_x86_64():
    arch = gdb.selected_inferior().architecture().name()
    if "x86-64" not in arch:
        raise gdb.GdbError("slots are known on x86-64 only (this is %s)" % arch)


def processor_thread():
    """The host thread that is the PC's processor: every task runs on it."""
    handle = number(static_symbol("pc::(anonymous namespace)::cpu_thread_handle",
                                  "machine/host/cpu_thread.cpp"))
    for thread in gdb.selected_inferior().threads():
        if int.from_bytes(thread.handle(), "little") == handle:
            return thread
    raise gdb.GdbError("the processor's thread is not running (the machine is off)")


def address_of(function):
    """The address of a routine of the program (one without debug information too)."""
    return int(gdb.parse_and_eval("(long)&%s" % function))


def routine_at(pc):
    """The name of the routine that holds pc, from the symbol table."""
    text = gdb.execute("info symbol %d" % pc, to_string=True)
    return text.split(" ")[0] if not text.startswith("No symbol") else None


class Slot:
    def __init__(self, index, record, running, pending):
        self.index = index
        self.record = record
        self.running = running
        self.pending = pending
        self.slice = number(record["TaskPriority"])
        self.left = number(record["TaskTimer"])
        self.suspend = number(record["SuspendTask"])
        self.kill = number(record["KillTask"])
        self.sleep = number(record["SleepTimer"])
        self.active = number(record["Active"])
        self.saved_sp = number(record["TaskSP"])
        self.main_program = number(record["FunPtr"]) == 0
        self.ext_stack = number(record["ExtStack"])
        self.entry = number(record["FunPtr"])

    def entry_name(self):
        if self.main_program:
            return "main program"
        text = gdb.execute("info symbol %d" % self.entry, to_string=True)
        if text.startswith("No symbol"):
            return hex(self.entry)
        name = text.split(" in section")[0].strip()
        return name[:-2] if name.endswith("()") else name

    @property
    def switched_out(self):
        return not self.running and not self.pending and self.saved_sp != 0

    def state(self):
        if self.running:
            return "running"
        if self.pending:
            return "not started"
        if self.kill:
            return "to be killed"
        if self.suspend:
            return "suspended"
        if self.sleep:
            return "asleep"
        return "ready"

    def stack_use(self):
        """Bytes of its own stack the task has used at most, or None when the stack's low end is
        unknown (the main program's and a caller-supplied stack)."""
        if self.main_program or self.ext_stack != 0:
            return None
        area = self.record["LocStack"]
        size = area.type.sizeof
        memory = bytes(gdb.selected_inferior().read_memory(area.address, size))
        low = 0
        while low < size and memory[low] == GUARD_BYTE:
            low += 1
        while low < size and memory[low] == 0:
            low += 1
        return size - low


def read_slots():
    table = static_symbol("(anonymous namespace)::TaskInfo", "kernel/clockint.cpp")
    occupancy = static_symbol("(anonymous namespace)::TaskIndex", "kernel/clockint.cpp")
    activating = number(static_symbol("(anonymous namespace)::ActivateNewTask", "kernel/clockint.cpp"))
    to_activate = number(static_symbol("(anonymous namespace)::TaskToActivate", "kernel/clockint.cpp"))
    current = number(global_value("CurrTaskIndex"))
    count = table.type.range()[1] + 1
    slots = []
    for index in range(count):
        if number(occupancy[index]) == 0:
            continue
        record = table[index]
        pending = activating != 0 and index == to_activate and number(record["Active"]) == 0
        slots.append(Slot(index, record, index == current and not pending, pending))
    return slots


def write_registers(values):
    """Set registers of the selected thread itself. A register set with another frame selected
    would be written where that frame's caller saved it: into the stack."""
    gdb.newest_frame().select()
    for name, value in values.items():
        gdb.execute("set $%s = %d" % (name, value), to_string=True)
    gdb.invalidate_cached_frames()
    gdb.newest_frame().select()


class Selection:
    """The processor thread's real registers while a slot's saved context stands in for them."""

    def __init__(self):
        self.slot = None
        self.thread = None
        self.saved = {}
        self.user_thread = None

    def active(self):
        return self.slot is not None

    def load(self, thread, slot):
        """Put slot's saved context into the processor thread's registers."""
        require_x86_64()
        if not self.active():
            self.user_thread = gdb.selected_thread()
        thread.switch()
        if not self.active():
            frame = gdb.newest_frame()
            self.saved = {name: int(frame.read_register(name))
                          for name in ("rip", "rsp") + tuple(n for n, _ in X86_64_SAVED)}
            self.thread = thread
        sp = slot.saved_sp
        memory = gdb.selected_inferior()

        def word(offset):
            return int.from_bytes(bytes(memory.read_memory(sp + offset, 8)), "little")

        values = {name: word(offset) for name, offset in X86_64_SAVED}
        values["rsp"] = sp + X86_64_RETURN  # the return address on top: entry to the switch
        values["rip"] = address_of("pc_stack_switch")
        self.slot = slot.index
        write_registers(values)

    def release(self, reselect=True):
        if not self.active():
            return
        thread = self.thread
        self.slot = None
        if thread is not None and thread.is_valid():
            current = gdb.selected_thread()
            thread.switch()
            write_registers(self.saved)
            if reselect and self.user_thread is not None and self.user_thread.is_valid():
                self.user_thread.switch()
            elif current is not None and current.is_valid():
                current.switch()
        self.thread = None
        self.saved = {}

    def forget(self):
        self.slot = None
        self.thread = None
        self.saved = {}


selection = Selection()


def source_root():
    """The folder of the program's sources: the one that holds kernel/clockint.cpp. Found from
    a function of the kernel: with link-time optimisation a variable may be listed under
    another file than its own."""
    marker = "/kernel/"
    for function in ("SetUpSystem", "ActivateTask", "RestoreSystem", "KillTask"):
        try:
            places = gdb.decode_line(function)[1] or []
        except gdb.error:
            continue
        for place in places:
            name = place.symtab.fullname() if place.symtab is not None else ""
            if marker in name:
                return name[: name.rindex(marker) + 1]
    return None


def in_program_code(frame, root):
    """Whether the frame belongs to the kernel, the toolkit or the console: not to the machine
    model, the C library or a signal trampoline."""
    if frame.type() not in (gdb.NORMAL_FRAME, gdb.INLINE_FRAME) or frame.name() is None:
        return False
    symtab = frame.find_sal().symtab
    if symtab is None or root is None:
        return False
    name = symtab.fullname()
    return name.startswith(root) and not name.startswith(root + "machine/")


def own_function(newest):
    """The function the task is in: the newest frame of the program's own code below the newest
    interrupt (the machine's delivery of a hardware interrupt), or from the top when it is not
    inside one."""
    frames = []
    frame = newest
    while frame is not None and len(frames) < 256:
        frames.append(frame)
        try:
            frame = frame.older()
        except gdb.error:
            break
    root = source_root()
    start = 0
    for level, f in enumerate(frames):
        if f.name() is not None and f.name().endswith("deliver_pending_interrupts"):
            start = level + 1
            break
    for f in frames[start:]:
        if in_program_code(f, root):
            return f.name()
    return "?"


class InfoSlots(gdb.Command):
    """The occupied slots of the task table, the running one marked with *.
Columns: slot, state, slice (ticks), ticks left, suspend and kill counts, saved stack pointer,
stack high-water (bytes of the task's own stack used at most; - for the main program and for
caller-supplied stacks), the task's entry function, and the function it is in (the newest of
the program's own, below the interrupt that took it off the processor)."""

    def __init__(self):
        super().__init__("info slots", gdb.COMMAND_STATUS)

    def invoke(self, argument, from_tty):
        require_process()
        slots = read_slots()
        cpu = processor_thread()
        kept_slot = selection.slot
        user_thread = gdb.selected_thread()
        user_frame = gdb.selected_frame() if user_thread is not None else None
        functions = {}
        try:
            selection.release(reselect=False)
            cpu.switch()
            for slot in slots:
                if slot.running:
                    functions[slot.index] = own_function(gdb.newest_frame())
            for slot in slots:
                if slot.running:
                    continue
                if slot.switched_out:
                    selection.load(cpu, slot)
                    functions[slot.index] = own_function(gdb.newest_frame())
                else:
                    functions[slot.index] = "-"
        finally:
            selection.release(reselect=False)
            if kept_slot is not None:
                for slot in slots:
                    if slot.index == kept_slot and slot.switched_out:
                        selection.load(cpu, slot)
            if user_thread is not None and user_thread.is_valid():
                user_thread.switch()
                if kept_slot is None and user_frame is not None and user_frame.is_valid():
                    user_frame.select()
        print("  Slot  State         Slice  Left  Susp  Kill  Saved SP            Stack used  "
              "Task                  In")
        for slot in slots:
            mark = "*" if slot.running else " "
            saved = "0x%016x" % slot.saved_sp if slot.switched_out else "-"
            used = slot.stack_use()
            print("%s %4d  %-12s  %5d  %4d  %4d  %4d  %-18s  %10s  %-20s  %s" % (
                mark, slot.index, slot.state(), slot.slice, slot.left, slot.suspend, slot.kill,
                saved, "-" if used is None else used, slot.entry_name(), functions[slot.index]))
        switching = self.switching(cpu)
        if switching:
            print("The processor is inside %s: the slots are between two tasks." % switching)

    @staticmethod
    def switching(cpu):
        current = gdb.selected_thread()
        try:
            cpu.switch()
            pc = int(gdb.newest_frame().pc()) if selection.slot is None else selection.saved["rip"]
        finally:
            current.switch()
        routine = routine_at(pc)
        return routine if routine in ("pc_stack_switch", "pc_stack_start") else None


class SlotCommand(gdb.Command):
    """slot N: show task slot N as it was when it was switched out, on the processor's thread:
bt, frame, up and info locals then walk that task's stack. slot alone: back to the running task.
The thread's real registers come back with "slot", and by themselves before the program runs on."""

    def __init__(self):
        super().__init__("slot", gdb.COMMAND_STACK)

    def invoke(self, argument, from_tty):
        require_process()
        argument = argument.strip()
        cpu = processor_thread()
        if argument == "":
            selection.release(reselect=False)
            cpu.switch()
            gdb.execute("frame 0", to_string=not from_tty)
            return
        try:
            index = int(argument, 0)
        except ValueError:
            raise gdb.GdbError("slot: a slot number, or nothing for the running task")
        slots = {slot.index: slot for slot in read_slots()}
        if index not in slots:
            raise gdb.GdbError("slot %d is not occupied" % index)
        slot = slots[index]
        if slot.running:
            selection.release(reselect=False)
            cpu.switch()
            print("Slot %d is running: its frames are the processor thread's own." % index)
            gdb.execute("frame 0")
            return
        if not slot.switched_out:
            raise gdb.GdbError("slot %d has not started yet: it has no saved context" % index)
        selection.load(cpu, slot)
        print("Slot %d (%s), as it was switched out:" % (index, slot.state()))
        gdb.execute("frame 0")


class ReleaseBeforeResuming(gdb.Command):
    """Puts the processor thread's real registers back when a slot is shown (the hooks of the
commands that resume the program call it)."""

    def __init__(self):
        super().__init__("clocktst-release-slot", gdb.COMMAND_MAINTENANCE)

    def invoke(self, argument, from_tty):
        if selection.active():
            selection.release()


def install_hooks():
    for command in RESUMING_COMMANDS:
        gdb.execute("define hook-%s\nclocktst-release-slot\nend" % command, to_string=True)


def on_exited(event):
    selection.forget()


InfoSlots()
SlotCommand()
ReleaseBeforeResuming()
confirm = gdb.parameter("confirm")
gdb.execute("set confirm off", to_string=True)
try:
    install_hooks()
finally:
    gdb.execute("set confirm %s" % ("on" if confirm else "off"), to_string=True)
gdb.events.exited.connect(on_exited)
quiet_machine_signals()
