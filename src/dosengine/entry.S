// The engine's ways in from outside: the gate setup far-calls, the interrupt handlers, and
// the call into DOS. The segment is the engine's from offset 0, where "RVT" must stand:
// CS = DS = ES = SS inside the engine, and each way in saves what it finds (32-bit registers
// too, which a program beside the engine may use) and puts it back.
//
// The C++ parts are called with calll (gcc's 16-bit code returns with retl) on 32-bit ESP,
// whose high half must be 0.
//
// No program's handler runs on the engine's stack, which holds the engine's frames only: where
// the gate lets interrupts in (tpk_let_in, tpk_dos) it moves to its caller's stack, which takes
// them as it takes them while that program runs.
        .code16

        .set    BREAK_VECTOR, 0x23 * 4

        .section .text.gate, "ax"
        .globl  tpk_signature
tpk_signature:
        .ascii  "RVT"
        .byte   0

// Setup's far call: BX the operation, AX CX DX its words; the answer in DX:AX. Interrupts
// stay off for the whole call except in tpk_let_in and inside DOS.
        .globl  tpk_gate_entry
tpk_gate_entry:
        pushfw
        cli
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushal
        cld
        movw    %cs, %si
        movw    %si, %ds
        movw    %si, %es
        movw    %bx, tpk_gate_words
        movw    %ax, tpk_gate_words + 2
        movw    %cx, tpk_gate_words + 4
        movw    %dx, tpk_gate_words + 6
        movw    %ss, gate_saved_stack + 4
        movl    %esp, gate_saved_stack
        movw    %si, %ss
        movl    $tpk_stack_top, %esp
        calll   tpk_gate
        lssl    gate_saved_stack, %esp
        movw    %sp, %bp
        movw    %ax, 28(%bp)            // the EAX of pushal's frame
        shrl    $16, %eax
        movw    %ax, 20(%bp)            // its EDX
        popal
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popfw
        lret

// Interrupt handlers: switch to the engine's stack unless it is in use already (the loader's,
// in the same segment), run the C++ part, and then either return or go on to the handler that
// was there before, as if it had been called directly, on the stack they came on. The gate
// and the handlers share one stack: a handler that comes while the gate has let interrupts in
// starts below the gate's frames, where tpk_let_in or tpk_dos left stack_free.
.macro  handler name, part, chain, previous
        .globl  \name
\name:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %bx
        cmpw    %ax, %bx
        je      1f
        movw    %ss, interrupt_saved_stack + 4
        movl    %esp, interrupt_saved_stack
        movw    %ax, %ss
        movl    stack_free, %esp
        calll   \part
        movb    %al, \chain
        lssl    interrupt_saved_stack, %esp
        jmp     2f
1:
        calll   \part
        movb    %al, \chain
2:
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cmpb    $0, %cs:\chain
        jne     3f
        iret
3:
        ljmp    *%cs:\previous
.endm

        handler tpk_timer_entry, tpk_timer, timer_chains, tpk_previous_timer
        handler tpk_keyboard_entry, tpk_keyboard, keyboard_chains, tpk_previous_keyboard

// The multiplex interrupt: AL 0 on the engine's number answers AL FF, CX "TK" and the far
// entry in DX:BX; everything else goes on down the chain.
        .globl  tpk_multiplex_entry
tpk_multiplex_entry:
        cmpb    %cs:tpk_multiplex_id, %ah
        jne     1f
        testb   %al, %al
        jne     2f
        movb    $0xFF, %al
        movw    $0x4B54, %cx
        movw    %cs, %dx
        movw    $tpk_gate_entry, %bx
2:
// Ctrl-Break during the engine's own DOS calls: ignored, and DOS carries on with the call.
        .globl  tpk_break_entry
tpk_break_entry:
        iret
1:
        ljmp    *%cs:tpk_previous_multiplex

// A critical error while the settings are written fails the call instead of asking the user.
        .globl  tpk_critical_error_entry
tpk_critical_error_entry:
        movb    $3, %al
        iret

// Interrupts let in from inside the gate: AL nonzero sleeps until one comes (a capture's
// wait), zero only takes those pending (a long copy). On the caller's stack, with every
// register of the gate kept on the engine's: a handler may save only the 16-bit halves.
        .globl  tpk_let_in
tpk_let_in:
        pushal
        pushw   %ds
        pushw   %es
        pushl   stack_free
        movl    %esp, stack_free
        lssl    gate_saved_stack, %esp
        testb   %al, %al
        sti
        je      1f
        hlt
1:
        cli
        movw    %cs, %ax
        movw    %ax, %ss
        movl    %cs:stack_free, %esp
        popl    %cs:stack_free
        popw    %es
        popw    %ds
        popal
        retl

// One DOS call on a register image (dos.h): DS is the engine's; ES comes from the image,
// and every register comes back into it. DS and SS:ESP are kept aside, which EXEC does not
// keep on every version. Calls nest (the gate saves the settings while the loader's EXEC of
// setup is still open), so what one call keeps aside waits on its stack during the next.
// INT 23h is the engine's for the call: DOS may find a Ctrl-Break pending (BREAK=ON checks
// on every call), and its own handler would end whatever program is current, in the middle
// of the gate or of the loader, with the engine's vectors hooked. The gate's calls go into
// DOS on its caller's stack, with interrupts on. The answer is the carry flag.
        .globl  tpk_dos
tpk_dos:
        pushfw
        pushal
        pushw   %ds
        pushw   %es
        xorw    %bx, %bx
        movw    %bx, %fs
        pushl   %fs:BREAK_VECTOR
        movw    $tpk_break_entry, %fs:BREAK_VECTOR
        movw    %cs, %fs:BREAK_VECTOR + 2
        pushl   stack_free
        pushl   dos_saved_stack
        pushw   dos_saved_stack + 4
        pushw   dos_image
        movl    %esp, stack_free
        movl    %esp, dos_saved_stack
        movw    %ss, dos_saved_stack + 4
        movw    %ax, dos_image
        movw    %ax, %di
        movw    12(%di), %es
        movw    (%di), %ax
        movw    2(%di), %bx
        movw    4(%di), %cx
        movw    6(%di), %dx
        movw    8(%di), %si
        movw    10(%di), %di
        cmpw    $tpk_stack_top, %sp
        ja      1f                      // the loader's stack, above the engine's
        lssl    %cs:gate_saved_stack, %esp
        sti
1:
        int     $0x21
        cli
        setc    %cs:dos_carry
        movw    %di, %cs:dos_result_di
        movw    %cs:dos_image, %di
        movw    %ax, %cs:(%di)
        movw    %bx, %cs:2(%di)
        movw    %cx, %cs:4(%di)
        movw    %dx, %cs:6(%di)
        movw    %si, %cs:8(%di)
        movw    %cs:dos_result_di, %ax
        movw    %ax, %cs:10(%di)
        movw    %es, %cs:12(%di)
        lssl    %cs:dos_saved_stack, %esp
        popw    %cs:dos_image
        popw    %cs:dos_saved_stack + 4
        popl    %cs:dos_saved_stack
        popl    %cs:stack_free
        xorw    %ax, %ax
        movw    %ax, %fs
        popl    %fs:BREAK_VECTOR
        popw    %es
        popw    %ds
        popal
        popfw
        movzbl  dos_carry, %eax
        retl

        .section .data.entry, "aw"
stack_free:             .long tpk_stack_top

        .section .bss.entry, "aw", @nobits
        .globl  tpk_gate_words
tpk_gate_words:         .skip 8
gate_saved_stack:       .skip 6
interrupt_saved_stack:  .skip 6
dos_saved_stack:        .skip 6
dos_image:              .skip 2
dos_result_di:          .skip 2
dos_carry:              .skip 1
timer_chains:           .skip 1
keyboard_chains:        .skip 1
        .globl  tpk_previous_timer, tpk_previous_keyboard, tpk_previous_multiplex
        .globl  tpk_multiplex_id
tpk_previous_timer:     .skip 4
tpk_previous_keyboard:  .skip 4
tpk_previous_multiplex: .skip 4
tpk_multiplex_id:       .skip 1
