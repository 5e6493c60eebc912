// Stack switch for AArch64 (AAPCS64).
//
// A stack left by a switch holds, from its saved stack pointer upward (176 bytes): x19-x28, the
// frame pointer x29 and the link register x30, d8-d15, and FPCR. Both routines save that way, so
// either can leave a stack that pc_stack_switch resumes. The caller-saved registers need no
// saving: the C++ caller already treats them as clobbered.

        .text

.macro SAVE_CALLEE_SAVED
        sub     sp, sp, #176
        stp     x19, x20, [sp, #0]
        stp     x21, x22, [sp, #16]
        stp     x23, x24, [sp, #32]
        stp     x25, x26, [sp, #48]
        stp     x27, x28, [sp, #64]
        stp     x29, x30, [sp, #80]
        stp     d8, d9, [sp, #96]
        stp     d10, d11, [sp, #112]
        stp     d12, d13, [sp, #128]
        stp     d14, d15, [sp, #144]
        mrs     x9, fpcr
        str     x9, [sp, #160]
        cbz     x0, 1f                  // null save_sp: the current stack is abandoned
        mov     x9, sp
        str     x9, [x0]
1:
.endm

// void pc_stack_switch(uintptr_t* save_sp /* x0 */, uintptr_t load_sp /* x1 */)
        .globl  pc_stack_switch
        .type   pc_stack_switch, %function
        .p2align 4
pc_stack_switch:
        .cfi_startproc
        SAVE_CALLEE_SAVED
        mov     sp, x1
        ldr     x9, [sp, #160]
        msr     fpcr, x9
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
        ret
        .cfi_endproc
        .size   pc_stack_switch, .-pc_stack_switch

// void pc_stack_start(uintptr_t* save_sp /* x0 */, uintptr_t top /* x1 */,
//                     void (*first)(void (*)()) /* x2 */, void (*entry)() /* x3 */)
// Saves like pc_stack_switch, moves to `top` (16-byte aligned) and calls first(entry) there.
        .globl  pc_stack_start
        .type   pc_stack_start, %function
        .p2align 4
pc_stack_start:
        .cfi_startproc
        SAVE_CALLEE_SAVED
        mov     sp, x1
        .cfi_undefined x30              // the outermost frame of the new stack
        mov     x29, #0
        mov     x30, #0
        mov     x0, x3
        blr     x2
        brk     #0                      // first() never returns
        .cfi_endproc
        .size   pc_stack_start, .-pc_stack_start

        .section .note.GNU-stack,"",%progbits
