// Stack switch for x86-64 (System V ABI).
//
// A stack left by a switch holds, from its saved stack pointer upward: MXCSR and the x87 control
// word (8 bytes), r15, r14, r13, r12, rbx, rbp, and the return address into the code that switched.
// Both routines save that way, so either can leave a stack that pc_stack_switch resumes.
// The caller-saved registers need no saving: the C++ caller already treats them as clobbered.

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
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $8, %rsp
        stmxcsr (%rsp)
        fnstcw  4(%rsp)
        testq   %rdi, %rdi
        jz      1f
        movq    %rsp, (%rdi)
1:
.endm

// void pc_stack_switch(uintptr_t* save_sp /* rdi */, uintptr_t load_sp /* rsi */)
        .globl  pc_stack_switch
        .type   pc_stack_switch, @function
        .p2align 4
pc_stack_switch:
        .cfi_startproc
        ENTRY_BRANCH
        SAVE_CALLEE_SAVED
        movq    %rsi, %rsp
        ldmxcsr (%rsp)
        fldcw   4(%rsp)
        addq    $8, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        // Leave by an indirect jump, not RET: the processor predicts a RET from its return stack,
        // which holds the call made on the stack we just left, so every RET here would be
        // mispredicted. The indirect jump is predicted from its own recent targets.
        popq    %rcx
        jmpq    *%rcx
        .cfi_endproc
        .size   pc_stack_switch, .-pc_stack_switch

// void pc_stack_start(uintptr_t* save_sp /* rdi */, uintptr_t top /* rsi */,
//                     void (*first)(void (*)()) /* rdx */, void (*entry)() /* rcx */)
// Saves like pc_stack_switch, moves to `top` (16-byte aligned) and calls first(entry) there.
        .globl  pc_stack_start
        .type   pc_stack_start, @function
        .p2align 4
pc_stack_start:
        .cfi_startproc
        ENTRY_BRANCH
        SAVE_CALLEE_SAVED
        movq    %rsi, %rsp
        .cfi_undefined rip              // the outermost frame of the new stack
        xorl    %ebp, %ebp
        movq    %rcx, %rdi
        call    *%rdx
        ud2                             // first() never returns
        .cfi_endproc
        .size   pc_stack_start, .-pc_stack_start

        .section .note.GNU-stack,"",@progbits
