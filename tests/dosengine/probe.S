// PROBE.COM: looks at the resident engine from outside, at the moments that matter, and
// writes what it saw to a file for dosbox_probes.py. Times are PIT clocks of channel 2, which
// the probe runs free (65536 a turn, the speaker off), so they are the emulated machine's.
//
//   PROBE R DIVISOR FILE  sets channel 0 to DIVISOR in mode 3, as a program does on its way
//                         out, and watches 2 s: the BIOS ticks, channel 0's highest count,
//                         and the engine's memory before and after
//   PROBE H DIVISOR FILE  the same from a program over the engine's INT 8, which chains
//                         every tick to it
//   PROBE C FILE          a key capture through the gate, with an INT 1Ch hook that uses
//                         700 bytes of stack and saves only the 16-bit registers; READY.TXT
//                         says the capture is about to start
//   PROBE S FILE          gate calls back to back, each for 0.25 s, under an INT 8 hook that
//                         counts the timer's interrupts and their longest gap
//   PROBE L AT BACK TOP FILE
//                         the gate's wait itself: calls the engine's tpk_let_in (at AT) as the
//                         gate does, on the engine's stack (TOP), to sleep until an interrupt,
//                         with known values in the 32-bit registers and an INT 8 hook over the
//                         engine's that changes their upper halves as it leaves; it returns
//                         through the engine's IRET at BACK. Writes the registers it got back
//   PROBE B               stays resident with an INT 21h hook that counts the engine's DOS
//                         calls (those from a segment that starts with "RVT") by AH, and
//                         those made while INT 23h was not the engine's; sets BREAK=ON
//   PROBE W FILE          writes what that hook counted, with INT 23h and BREAK now
//   TPKSETUP @SSSS:OOOO   a copy as setup, which TPK starts: saves the settings through the
//                         gate and ends
//
// Each file starts with a record of words (see the labels below), then the engine's memory
// (IMAGE_BYTES from its segment's offset 0).
        .code16
        .set    IMAGE_BYTES, 0x3600
        .set    IMAGE_A, 0x4000
        .set    IMAGE_B, 0x7800
        .set    BUFFER, 0xA000          // setup's side of the gate calls
        .set    HOOK_STACK, 700
        .set    TWO_SECONDS, 2386364    // in PIT clocks
        .set    SETTLED, 238636         // 0.2 s: the other program's rate has had a tick
        .set    OP_CLOCKS, 298295       // 0.25 s
        .set    ENG_ATTACH, 1
        .set    ENG_CAPTURE_BEGIN, 2
        .set    ENG_CAPTURE_END, 3
        .set    ENG_CAPTURE_KEY, 34
        .set    ENG_SAVE, 54

        .globl  _start
_start:
        jmp     main

// ---- the resident part of PROBE B: the INT 21h hook and its counts ----
old21:          .long 0
tpk_calls:      .word 0
bad_calls:      .word 0                 // made while INT 23h was not the caller's segment
bad_ah:         .word 0                 // AH of the last of them
break_before:   .word 0                 // DOS's BREAK when PROBE B started
int23_before:   .long 0
by_ah:          .fill 256, 2, 0         // the engine's calls by AH
counts_end:
hook21:
        pushw   %bp
        movw    %sp, %bp
        pushw   %ds
        pushw   %si
        movw    4(%bp), %ds             // the caller's CS
        cmpl    $0x00545652, 0          // "RVT\0"
        jne     1f
        incw    %cs:tpk_calls
        movzbw  %ah, %si
        addw    %si, %si
        incw    %cs:by_ah(%si)
        xorw    %si, %si
        movw    %si, %ds
        movw    0x23 * 4 + 2, %si
        cmpw    4(%bp), %si
        je      1f
        incw    %cs:bad_calls
        movb    %ah, %cs:bad_ah
1:
        popw    %si
        popw    %ds
        popw    %bp
        ljmp    *%cs:old21
resident_end:

// ---- the rest runs and ends ----
main:
        cld
        movw    $0x81, %si
        call    word
        movb    (%di), %al
        andb    $0xDF, %al
        cmpb    $'R', %al
        je      rate
        cmpb    $'H', %al
        je      rate_over
        cmpb    $'C', %al
        je      capture
        cmpb    $'S', %al
        je      operations
        cmpb    $'B', %al
        je      break_install
        cmpb    $'W', %al
        je      break_report
        cmpb    $'L', %al
        je      let_in
        cmpb    $'@', %al
        je      as_setup
failed:
        movw    $0x4C01, %ax
        int     $0x21

// DI = the next word of the command tail at SI, ended by a zero; SI behind it.
word:
        lodsb
        cmpb    $' ', %al
        je      word
        leaw    -1(%si), %di
1:
        lodsb
        cmpb    $' ', %al
        ja      1b
        movb    $0, -1(%si)
        ret

// EAX = the decimal number at DI.
number:
        xorl    %eax, %eax
        xorl    %edx, %edx
1:
        movb    (%di), %dl
        subb    $'0', %dl
        cmpb    $9, %dl
        ja      2f
        imull   $10, %eax
        addl    %edx, %eax
        incw    %di
        jmp     1b
2:
        ret

// The engine on the multiplex interrupt: carry clear, its far entry in `entry`, its number.
find_engine:
        movb    $0xFF, engine_id
1:
        movb    engine_id, %ah
        xorb    %al, %al
        pushw   %es
        pushw   %bp
        int     $0x2F
        popw    %bp
        popw    %es
        cmpb    $0xFF, %al
        jne     2f
        cmpw    $0x4B54, %cx
        jne     2f
        movw    %bx, entry
        movw    %dx, entry + 2
        clc
        ret
2:
        decb    engine_id
        cmpb    $0xBF, engine_id
        jne     1b
        movb    $0, engine_id
        stc
        ret

// One call through the gate: BX the operation, AX its word.
gate:
        lcall   *entry
        ret

// Channel 2 counting from 65536 again and again, its gate on, the speaker off.
clock_start:
        inb     $0x61, %al
        andb    $0xFC, %al
        orb     $0x01, %al
        outb    %al, $0x61
        movb    $0xB4, %al              // channel 2, low then high byte, mode 2
        outb    %al, $0x43
        xorb    %al, %al
        outb    %al, $0x42
        outb    %al, $0x42
clock_reset:
        call    channel2
        movw    %ax, clock_last
        movl    $0, elapsed
        ret

// AX = channel 2's count.
channel2:
        pushfw
        cli
        movb    $0x80, %al
        outb    %al, $0x43
        inb     $0x42, %al
        movb    %al, %ah
        inb     $0x42, %al
        xchgb   %al, %ah
        popfw
        ret

// `elapsed` moved on to now; no more than a turn (55 ms) may lie between two calls.
clock_tick:
        call    channel2
        movw    clock_last, %dx
        subw    %ax, %dx
        movw    %ax, clock_last
        movzwl  %dx, %edx
        addl    %edx, elapsed
        ret

// The engine's memory into DI.
copy_image:
        pushw   %ds
        movw    entry + 2, %ds
        xorw    %si, %si
        movw    $IMAGE_BYTES / 2, %cx
        rep movsw
        popw    %ds
        ret

// The file named at `file_name`: CX bytes at DX, then `images` engine images from IMAGE_A.
save:
        pushw   %cx
        pushw   %dx
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    file_name, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        popw    %dx
        popw    %cx
        movb    $0x40, %ah
        int     $0x21
        movw    $IMAGE_A, %dx
1:
        cmpb    $0, images
        je      2f
        movw    $IMAGE_BYTES, %cx
        movb    $0x40, %ah
        int     $0x21
        addw    $IMAGE_B - IMAGE_A, %dx
        decb    images
        jmp     1b
2:
        movb    $0x3E, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

// ---- R and H ----
rate_over:
        movb    $1, rate_hooked
rate:
        call    word
        call    number
        movw    %ax, divisor            // 65536 is written as 0
        call    word
        movw    %di, file_name
        call    find_engine
        jc      failed
        cmpb    $0, rate_hooked
        je      1f
        movw    $0x3508, %ax
        int     $0x21
        movw    %bx, old8
        movw    %es, old8 + 2
        pushw   %ds
        popw    %es
        movw    $0x2508, %ax
        movw    $hook8_through, %dx
        int     $0x21
1:
        call    clock_start
        cli
        movw    $IMAGE_A, %di
        call    copy_image
        call    bios_ticks
        movl    %eax, rate_ticks_before
        movb    $0x36, %al              // channel 0, low then high byte, mode 3
        outb    %al, $0x43
        movw    divisor, %ax
        outb    %al, $0x40
        movb    %ah, %al
        outb    %al, $0x40
        call    clock_reset
        sti
1:
        call    clock_tick
        cmpl    $SETTLED, elapsed
        jb      2f
        cli
        xorb    %al, %al                // latch channel 0
        outb    %al, $0x43
        inb     $0x40, %al
        movb    %al, %ah
        inb     $0x40, %al
        xchgb   %al, %ah
        sti
        cmpw    rate_highest, %ax
        jbe     2f
        movw    %ax, rate_highest
2:
        cmpl    $TWO_SECONDS, elapsed
        jb      1b
        cli
        call    clock_tick
        movl    elapsed, %eax
        movl    %eax, rate_elapsed
        movw    $IMAGE_B, %di
        call    copy_image
        call    bios_ticks
        movl    %eax, rate_ticks_after
        sti
        cmpb    $0, rate_hooked
        je      3f
        pushw   %ds
        movw    $0x2508, %ax
        ldsw    old8, %dx
        int     $0x21
        popw    %ds
3:
        movb    $2, images
        movw    $rate_record, %dx
        movw    $rate_record_end - rate_record, %cx
        jmp     save

hook8_through:
        ljmp    *%cs:old8

// EAX = the BIOS's tick count.
bios_ticks:
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movl    0x6C, %eax
        popw    %ds
        ret

// ---- C ----
capture:
        call    word
        movw    %di, file_name
        call    find_engine
        jc      failed
        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, old1c
        movw    %es, old1c + 2
        pushw   %ds
        popw    %es
        movw    $0x251C, %ax
        movw    $hook1c, %dx
        int     $0x21
        movw    $0x3C00, %ax            // READY.TXT: the test may press the key
        xorw    %cx, %cx
        movw    $ready_name, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movb    $0x3E, %ah
        int     $0x21
        movw    $ENG_CAPTURE_BEGIN, %bx
        call    gate
        movw    $ENG_CAPTURE_KEY, %bx
        call    gate
        movw    %ax, capture_answer
        movw    $ENG_CAPTURE_END, %bx
        call    gate
        pushw   %ds
        movw    $0x251C, %ax
        ldsw    old1c, %dx
        int     $0x21
        popw    %ds
        movw    $IMAGE_A, %di
        call    copy_image
        movb    engine_id, %al
        movb    %al, capture_id
        call    find_engine
        movb    engine_id, %al
        movb    %al, capture_id_after
        movb    $1, images
        movw    $capture_record, %dx
        movw    $capture_record_end - capture_record, %cx
        jmp     save

hook1c:
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %bp
        pushw   %es
        incw    %cs:capture_hooks
        movw    %ss, %ax
        cmpw    %cs:entry + 2, %ax
        jne     1f
        incw    %cs:capture_on_engine
1:
        cmpw    %cs:capture_lowest_sp, %sp
        jae     2f
        movw    %sp, %cs:capture_lowest_sp
2:
        subw    $HOOK_STACK, %sp        // what deep calls of a hook would use
        movw    %sp, %di
        pushw   %ss
        popw    %es
        movw    $HOOK_STACK / 2, %cx
        movw    $0x2020, %ax
        cld
        rep stosw
        addw    $HOOK_STACK, %sp
        movl    $0x5A5A5A5A, %eax       // the upper halves changed, the lower ones restored
        movl    %eax, %ebx
        movl    %eax, %ecx
        movl    %eax, %edx
        movl    %eax, %esi
        movl    %eax, %edi
        movl    %eax, %ebp
        popw    %es
        popw    %bp
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        ljmp    *%cs:old1c

// ---- S ----
operations:
        call    word
        movw    %di, file_name
        call    find_engine
        jc      failed
        movw    $ENG_ATTACH, %bx
        movw    %ds, %ax
        call    gate
        movw    $0x3508, %ax
        int     $0x21
        movw    %bx, old8
        movw    %es, old8 + 2
        pushw   %ds
        popw    %es
        movw    $0x2508, %ax
        movw    $hook8, %dx
        int     $0x21
        call    clock_start
        movw    $op_table, %si
        movw    $op_records, %di
1:
        cmpw    $0xFFFF, (%si)
        je      3f
        cli
        call    clock_reset
        movw    %ax, irq_last
        movw    $0, irq_count
        movw    $0, irq_gap
        movw    $0, op_calls
        sti
2:
        pushw   %si
        pushw   %di
        movw    (%si), %bx
        movw    2(%si), %ax
        call    gate
        popw    %di
        popw    %si
        incw    op_calls
        call    clock_tick
        cmpl    $OP_CLOCKS, elapsed
        jb      2b
        cli
        movw    (%si), %ax
        stosw
        movw    op_calls, %ax
        stosw
        movl    elapsed, %eax
        stosl
        movw    irq_count, %ax
        stosw
        movw    irq_gap, %ax
        stosw
        sti
        addw    $4, %si
        jmp     1b
3:
        pushw   %ds
        movw    $0x2508, %ax
        ldsw    old8, %dx
        int     $0x21
        popw    %ds
        pushw   %di
        movw    $IMAGE_A, %di
        call    copy_image
        popw    %cx
        movw    $op_records, %dx
        subw    %dx, %cx
        movb    $1, images
        jmp     save

hook8:
        pushw   %ax
        pushw   %dx
        incw    %cs:irq_count
        movb    $0x80, %al
        outb    %al, $0x43
        inb     $0x42, %al
        movb    %al, %ah
        inb     $0x42, %al
        xchgb   %al, %ah
        movw    %cs:irq_last, %dx
        subw    %ax, %dx
        movw    %ax, %cs:irq_last
        cmpw    %cs:irq_gap, %dx
        jbe     1f
        movw    %dx, %cs:irq_gap
1:
        popw    %dx
        popw    %ax
        ljmp    *%cs:old8

// ---- L ----
let_in:
        call    word
        call    number
        movw    %ax, let_in_target
        call    word
        call    number
        movl    %eax, let_in_back
        call    word
        call    number
        movw    %ax, let_in_stack
        call    word
        movw    %di, file_name
        call    find_engine
        jc      failed
        movw    entry + 2, %ax
        movw    %ax, let_in_target + 2
        xorw    %bx, %bx                // ENG_VERSION, so that the gate knows this stack
        call    gate
        movw    $0x3508, %ax
        int     $0x21
        movw    %bx, old8
        movw    %es, old8 + 2
        pushw   %ds
        popw    %es
        movw    $0x2508, %ax
        movw    $hook8_clobber, %dx
        int     $0x21
        cli
        movw    %ss, let_in_ss
        movw    %sp, let_in_sp
        movw    entry + 2, %ax
        movw    %ax, %ss
        movzwl  let_in_stack, %esp
        pushfw                          // interrupts off, for the engine's IRET
        pushw   %cs
        pushw   $1f
        pushl   let_in_back
        movl    $0xA1B20001, %eax       // AL 1: sleep until an interrupt
        movl    $0xB2C3D4E5, %ebx
        movl    $0xC3D4E5F6, %ecx
        movl    $0xD4E5F607, %edx
        movl    $0xE5F60718, %esi
        movl    $0xF6071829, %edi
        movl    $0x0718293A, %ebp
        movw    %cs:entry + 2, %ds
        ljmp    *%cs:let_in_target
1:
        movl    %eax, %cs:let_in_registers
        movl    %ebx, %cs:let_in_registers + 4
        movl    %ecx, %cs:let_in_registers + 8
        movl    %edx, %cs:let_in_registers + 12
        movl    %esi, %cs:let_in_registers + 16
        movl    %edi, %cs:let_in_registers + 20
        movl    %ebp, %cs:let_in_registers + 24
        movw    %cs, %ax
        movw    %ax, %ds
        movw    let_in_ss, %ss
        movw    let_in_sp, %sp
        sti
        pushw   %ds
        movw    $0x2508, %ax
        ldsw    old8, %dx
        int     $0x21
        popw    %ds
        movb    $0, images
        movw    $let_in_record, %dx
        movw    $let_in_record_end - let_in_record, %cx
        jmp     save

// Over the engine's INT 8: after the engine's handler and all below it, the upper halves of
// the registers changed and only the lower ones put back, as a 16-bit handler would.
hook8_clobber:
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %bp
        pushfw
        lcall   *%cs:old8
        incw    %cs:let_in_clobbers
        movl    $0x5A5A5A5A, %eax
        movl    %eax, %ebx
        movl    %eax, %ecx
        movl    %eax, %edx
        movl    %eax, %esi
        movl    %eax, %edi
        movl    %eax, %ebp
        popw    %bp
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        iret

// ---- as setup ----
as_setup:
        call    find_engine
        jc      failed
        movw    $ENG_SAVE, %bx
        call    gate
        decw    %ax                     // 1: saved
        jne     failed
        movw    $0x4C00, %ax
        int     $0x21

// ---- B and W ----
break_install:
        movw    $0x3523, %ax
        int     $0x21
        movw    %bx, int23_before
        movw    %es, int23_before + 2
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, break_before
        movw    $0x3301, %ax
        movb    $1, %dl
        int     $0x21
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old21
        movw    %es, old21 + 2
        movw    $0x2521, %ax
        movw    $hook21, %dx
        int     $0x21
        movw    $0x3100, %ax
        movw    $(resident_end - _start + 0x100 + 15) / 16, %dx
        int     $0x21

break_report:
        call    word
        movw    %di, file_name
        movw    $0x3521, %ax            // the resident probe's segment
        int     $0x21
        pushw   %ds
        movw    %es, %si
        movw    %si, %ds
        movw    $tpk_calls, %si
        movw    $break_record, %di
        pushw   %cs
        popw    %es
        movw    $(counts_end - tpk_calls) / 2, %cx
        rep movsw
        popw    %ds
        movw    $0x3523, %ax
        int     $0x21
        movw    %bx, int23_now
        movw    %es, int23_now + 2
        pushw   %ds
        popw    %es
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, break_now
        call    find_engine
        jc      failed
        movw    $IMAGE_A, %di
        call    copy_image
        movb    $1, images
        movw    $break_record, %dx
        movw    $break_record_end - break_record, %cx
        jmp     save

// ---- data ----
ready_name:     .asciz "READY.TXT"
entry:          .long 0
engine_id:      .byte 0
images:         .byte 0
file_name:      .word 0
divisor:        .word 0
rate_hooked:    .byte 0
clock_last:     .word 0
elapsed:        .long 0
old1c:          .long 0
old8:           .long 0
irq_last:       .word 0
irq_count:      .word 0
irq_gap:        .word 0
op_calls:       .word 0
let_in_target:  .long 0
let_in_back:    .long 0
let_in_stack:   .word 0
let_in_ss:      .word 0
let_in_sp:      .word 0
        .balign 2
let_in_record:
let_in_registers:       .fill 7, 4, 0   // EAX EBX ECX EDX ESI EDI EBP as they came back
let_in_clobbers:        .word 0         // the hook's runs
let_in_record_end:
rate_record:
rate_elapsed:           .long 0
rate_ticks_before:      .long 0
rate_ticks_after:       .long 0
rate_highest:           .word 0
rate_record_end:
capture_record:
capture_answer:         .word 0
capture_hooks:          .word 0
capture_on_engine:      .word 0 // hooks that ran on the engine's stack
capture_lowest_sp:      .word 0xFFFF
capture_id:             .byte 0 // the engine's multiplex number before and after
capture_id_after:       .byte 0
capture_record_end:
break_record:           .fill counts_end - tpk_calls, 1, 0
int23_now:              .long 0
break_now:              .word 0
break_record_end:
// The gate calls S makes, with their word: setup's buffers lie at BUFFER.
op_table:
        .word   55, BUFFER              // ENG_SNAPSHOT
        .word   33, BUFFER + 0x200      // ENG_GET_KEYMAP
        .word   32, BUFFER + 0x200      // ENG_SET_KEYMAP, the same back
        .word   45, program_path        // ENG_SET_PROGRAM_PATH
        .word   47, macro_path          // ENG_SET_MACRO_PATH
        .word   45, slashes             // a path of backslashes, refused
        .word   44, BUFFER + 0x300      // ENG_GET_DIRECTORY
        .word   46, BUFFER + 0x300      // ENG_GET_PROGRAM_NAME
        .word   52, 0                   // ENG_DISCARD
        .word   0, 0                    // ENG_VERSION
        .word   0xFFFF
program_path:   .asciz "C:\\A\\B\\C\\D\\E\\F\\GH\\TPK.EXE"
macro_path:     .asciz "C:\\A\\B\\C\\D\\E\\F\\GH\\ABC.TPM"
slashes:        .fill 65, 1, '\\'
                .byte 0
        .balign 2
op_records:
