// Stack switch for AArch64 (AAPCS64).
//
// A stack left by a switch holds, from its saved stack pointer upward (176 bytes): x19-x28, the
// frame pointer x29 and the link register x30, d8-d15, FPCR and FPSR. Both routines save that
// way, so either can leave a stack that pc_stack_switch resumes. The caller-saved registers need
// no saving: the C++ caller already treats them as clobbered. FPCR (rounding, flush-to-zero) and
// FPSR (the cumulative exception flags) belong to the stack that set them, as MXCSR does on
// x86-64: a task's flags survive switches to tasks that raise others.
//
// Branch protection: each entry point begins with a BTI landing pad (a hint, a no-op on
// processors without BTI), and the GNU property note at the end says so, so a program built
// with -mbranch-protection=standard keeps BTI when this routine is linked into it. Return
// addresses are not signed here: the saved x30 is restored as it was stored, and the C++
// callers sign their own.
//
// Unwind information: the frame is described at every instruction, so a debugger stopped in the
// switch, or in a task above it, finds each saved register; a stack started by pc_stack_start
// ends at its first frame.

        .text

#define BTI_C hint #34                  // bti c: a landing pad for calls through a register

// Pushes what a left stack holds, describing each slot to the unwinder, and stores the stack
// pointer in *save_sp (x0), unless save_sp is null: then the current stack is abandoned.
.macro SAVE_CALLEE_SAVED
        sub     sp, sp, #176
        .cfi_def_cfa_offset 176
        stp     x19, x20, [sp, #0]
        .cfi_offset x19, -176
        .cfi_offset x20, -168
        stp     x21, x22, [sp, #16]
        .cfi_offset x21, -160
        .cfi_offset x22, -152
        stp     x23, x24, [sp, #32]
        .cfi_offset x23, -144
        .cfi_offset x24, -136
        stp     x25, x26, [sp, #48]
        .cfi_offset x25, -128
        .cfi_offset x26, -120
        stp     x27, x28, [sp, #64]
        .cfi_offset x27, -112
        .cfi_offset x28, -104
        stp     x29, x30, [sp, #80]
        .cfi_offset x29, -96
        .cfi_offset x30, -88
        stp     d8, d9, [sp, #96]
        .cfi_offset d8, -80
        .cfi_offset d9, -72
        stp     d10, d11, [sp, #112]
        .cfi_offset d10, -64
        .cfi_offset d11, -56
        stp     d12, d13, [sp, #128]
        .cfi_offset d12, -48
        .cfi_offset d13, -40
        stp     d14, d15, [sp, #144]
        .cfi_offset d14, -32
        .cfi_offset d15, -24
        mrs     x9, fpcr
        mrs     x10, fpsr
        stp     x9, x10, [sp, #160]
        cbz     x0, 1f
        mov     x9, sp
        str     x9, [x0]
1:
.endm

// void pc_stack_switch(uintptr_t* save_sp /* x0 */, uintptr_t load_sp /* x1 */)
// Among the timer tick's code (tick_placement.h): a tick that ends a slice switches here.
        .pushsection .text.hot.pc_tick, "ax", %progbits
        .globl  pc_stack_switch
        .type   pc_stack_switch, %function
        .p2align 4
pc_stack_switch:
        .cfi_startproc
        BTI_C
        SAVE_CALLEE_SAVED
        // The loaded stack holds a frame of the same layout, so the description above still
        // holds: from here on it describes the frame of the code being resumed.
        mov     sp, x1
        ldp     x9, x10, [sp, #160]
        msr     fpcr, x9
        msr     fpsr, x10
        ldp     x19, x20, [sp, #0]
        ldp     x21, x22, [sp, #16]
        ldp     x23, x24, [sp, #32]
        ldp     x25, x26, [sp, #48]
        ldp     x27, x28, [sp, #64]
        ldp     x29, x30, [sp, #80]
        ldp     d8, d9, [sp, #96]
        ldp     d10, d11, [sp, #112]
        ldp     d12, d13, [sp, #128]
        ldp     d14, d15, [sp, #144]
        add     sp, sp, #176
        .cfi_def_cfa_offset 0
        .cfi_restore x19
        .cfi_restore x20
        .cfi_restore x21
        .cfi_restore x22
        .cfi_restore x23
        .cfi_restore x24
        .cfi_restore x25
        .cfi_restore x26
        .cfi_restore x27
        .cfi_restore x28
        .cfi_restore x29
        .cfi_restore x30
        .cfi_restore d8
        .cfi_restore d9
        .cfi_restore d10
        .cfi_restore d11
        .cfi_restore d12
        .cfi_restore d13
        .cfi_restore d14
        .cfi_restore d15
        ret
        .cfi_endproc
        .size   pc_stack_switch, .-pc_stack_switch
        .popsection

// void pc_stack_start(uintptr_t* save_sp /* x0 */, uintptr_t top /* x1 */,
//                     void (*first)(void (*)()) /* x2 */, void (*entry)() /* x3 */)
// Saves like pc_stack_switch, moves to `top` (16-byte aligned) and calls first(entry) there,
// with the exception flags clear: the new stack starts with no flags of the code that started
// it (the rounding and the other controls in FPCR it does inherit, as on x86-64).
        .globl  pc_stack_start
        .type   pc_stack_start, %function
        .p2align 4
pc_stack_start:
        .cfi_startproc
        BTI_C
        SAVE_CALLEE_SAVED
        mov     sp, x1
        // The outermost frame of the new stack: no caller to unwind to.
        .cfi_def_cfa sp, 0
        .cfi_undefined x30
        .cfi_undefined x29
        msr     fpsr, xzr
        mov     x29, #0
        mov     x0, x3
        blr     x2
        brk     #0                      // first() never returns
        .cfi_endproc
        .size   pc_stack_start, .-pc_stack_start

// The GNU property note: this object is compatible with BTI (bit 0 of
// GNU_PROPERTY_AARCH64_FEATURE_1_AND, type 0xc0000000). The linker marks a program BTI only
// when every object it links carries the bit.
        .section .note.gnu.property, "a"
        .p2align 3
        .word   4                       // name size ("GNU\0")
        .word   16                      // descriptor size
        .word   5                       // NT_GNU_PROPERTY_TYPE_0
        .asciz  "GNU"
        .word   0xc0000000              // GNU_PROPERTY_AARCH64_FEATURE_1_AND
        .word   4                       // its data: 4 bytes
        .word   1                       // GNU_PROPERTY_AARCH64_FEATURE_1_BTI
        .word   0                       // padding to 8 bytes

        .section .note.GNU-stack,"",%progbits
