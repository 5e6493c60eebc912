// The halt's wait for x86-64: pause(), unless a machine signal handler has already marked the
// halt's poll entry, inside a restartable sequence of the C library's registration with the host.
//
//   void pc_pause_unless_marked(const int* entry_fd, void* sequence_slot)
//
// entry_fd (rdi) is the descriptor of the halt's poll entry: -1 while no request has come since
// the halt loop set it quiet, anything else once a handler has recorded one. sequence_slot (rsi)
// is the 64-bit rseq_cs word of the thread's registered area. The routine stores its sequence's
// descriptor there, looks at the entry and, if it is still quiet, pauses.
//
// Why that is race-free: the look and the system call are one restartable sequence. When the
// host delivers a signal (or preempts the thread) while the instruction pointer lies inside it,
// that is after the look began and before the system call was entered, it moves the instruction
// pointer to the abort label first, so the handler returns there and the routine returns without
// pausing; the halt loop then finds the request. A signal that comes during the pause ends it
// (EINTR: pause is never restarted after a handler). One that came before the look marked the
// entry, and the look sees it. An idle tick costs the pause and the handler's sigreturn, as a bare
// sigsuspend loop does, without the mask exchange of sigsuspend or the poll table of ppoll.
//
// The four bytes before the abort label are the signature the C library registered
// (RSEQ_SIG, 0x53053053 on x86); the host refuses an abort label without it. They follow a ret
// and are never executed.

#if defined(__CET__)
#define ENTRY_BRANCH endbr64
#else
#define ENTRY_BRANCH
#endif

        .text
        .globl  pc_pause_unless_marked
        .hidden pc_pause_unless_marked
        .type   pc_pause_unless_marked, @function
        .p2align 4
pc_pause_unless_marked:
        .cfi_startproc
        ENTRY_BRANCH
        leaq    pc_pause_sequence(%rip), %rax
        movq    %rax, (%rsi)
.Lsequence_start:
        cmpl    $-1, (%rdi)
        jne     .Lsequence_end                  // a request came already
        movl    $34, %eax                       // pause
        syscall
.Lsequence_end:
        ret
        .long   0x53053053
.Lsequence_abort:
        ret
        .cfi_endproc
        .size   pc_pause_unless_marked, .-pc_pause_unless_marked

// The sequence's descriptor (struct rseq_cs): version 0, flags 0, start, length, abort label.
        .section .data.rel.ro,"aw"
        .balign 32
        .type   pc_pause_sequence, @object
pc_pause_sequence:
        .long   0
        .long   0
        .quad   .Lsequence_start
        .quad   .Lsequence_end - .Lsequence_start
        .quad   .Lsequence_abort
        .size   pc_pause_sequence, .-pc_pause_sequence

        .section .note.GNU-stack,"",@progbits
