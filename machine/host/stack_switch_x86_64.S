// Stack switch for x86-64 (System V ABI).
//
// A stack left by a switch holds, from its saved stack pointer upward: MXCSR and the x87 control
// word (8 bytes), r15, r14, r13, r12, rbx, rbp, and the return address into the code that switched.
// Both routines save that way, so either can leave a stack that pc_stack_switch resumes.
// The caller-saved registers need no saving: the C++ caller already treats them as clobbered.
// MXCSR carries the SSE exception flags with the stack that raised them; the x87 status word
// (the flags of x87 arithmetic, long double) is not carried.
//
// Unwind information: the frame is described at every instruction, so a debugger stopped in the
// switch, or in a task above it, finds each saved register; a stack started by pc_stack_start
// ends at its first frame.

#if defined(__CET__)
#define ENTRY_BRANCH endbr64
#else
#define ENTRY_BRANCH
#endif

        .text

// Pushes what a left stack holds and stores the stack pointer in *save_sp (rdi), unless save_sp
// is null: then the current stack is abandoned.
.macro SAVE_CALLEE_SAVED
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset rbp, 0
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset rbx, 0
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r12, 0
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r13, 0
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r14, 0
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r15, 0
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        stmxcsr (%rsp)
        fnstcw  4(%rsp)
        testq   %rdi, %rdi
        jz      1f
        movq    %rsp, (%rdi)
1:
.endm

// void pc_stack_switch(uintptr_t* save_sp /* rdi */, uintptr_t load_sp /* rsi */)
// Among the timer tick's code (tick_placement.h): a tick that ends a slice switches here.
        .pushsection .text.hot.pc_tick, "ax", %progbits
        .globl  pc_stack_switch
        .type   pc_stack_switch, @function
        .p2align 4
pc_stack_switch:
        .cfi_startproc
        ENTRY_BRANCH
        SAVE_CALLEE_SAVED
        // The x87 control word in force, as just stored: the word of the resumed stack is loaded
        // only when it differs (most stacks keep the same one, and FLDCW costs more than the
        // compare). MXCSR is loaded always: reading back what STMXCSR stored stalls until the
        // store is done, which costs more than loading it.
        movzwl  4(%rsp), %eax
        // The loaded stack holds a frame of the same layout, so the description above still
        // holds: from here on it describes the frame of the code being resumed.
        movq    %rsi, %rsp
        ldmxcsr (%rsp)
        cmpw    4(%rsp), %ax
        je      2f
        fldcw   4(%rsp)
2:
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        popq    %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore r15
        popq    %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore r14
        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore r12
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore rbx
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore rbp
        // Leave by an indirect jump, not RET: the processor predicts a RET from its return stack,
        // which holds the call made on the stack we just left, so every RET here would be
        // mispredicted. The indirect jump is predicted from its own recent targets.
        popq    %rcx
        .cfi_adjust_cfa_offset -8
        .cfi_register rip, rcx
        jmpq    *%rcx
        .cfi_endproc
        .size   pc_stack_switch, .-pc_stack_switch
        .popsection

// void pc_stack_start(uintptr_t* save_sp /* rdi */, uintptr_t top /* rsi */,
//                     void (*first)(void (*)()) /* rdx */, void (*entry)() /* rcx */)
// Saves like pc_stack_switch, moves to `top` (16-byte aligned) and calls first(entry) there,
// with the SSE exception flags (MXCSR bits 0-5) clear: the new stack starts with no flags of the
// code that started it (the rounding and the masks it does inherit).
        .globl  pc_stack_start
        .type   pc_stack_start, @function
        .p2align 4
pc_stack_start:
        .cfi_startproc
        ENTRY_BRANCH
        SAVE_CALLEE_SAVED
        movl    (%rsp), %eax
        andl    $~0x3f, %eax
        movq    %rsi, %rsp
        // The outermost frame of the new stack: no caller to unwind to.
        .cfi_def_cfa rsp, 0
        .cfi_undefined rip
        movl    %eax, -8(%rsp)          // below the new stack's top: its red zone
        ldmxcsr -8(%rsp)
        xorl    %ebp, %ebp
        movq    %rcx, %rdi
        call    *%rdx
        ud2                             // first() never returns
        .cfi_endproc
        .size   pc_stack_start, .-pc_stack_start

        .section .note.GNU-stack,"",@progbits
