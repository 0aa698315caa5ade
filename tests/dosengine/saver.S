// SAVER.COM: once "s" is typed, calls the resident engine's ENG_SAVE for 8 s, up to the next
// BIOS tick (55 ms) apart, on a disk that takes 4 ticks (about 220 ms) to put each file it
// closes on the disk (DOS writes its buffers out then; the text's small writes only fill
// them), with the interrupts on: most keys pressed meanwhile come while the engine is inside
// DOS. Reads no other key. Exit status 1 when no engine answers on the multiplex interrupt.
        .code16
        .globl  _start
_start:
        movb    $0xFF, %dh              // the multiplex numbers a program may take
find:
        movb    %dh, %ah
        xorb    %al, %al
        pushw   %dx
        int     $0x2F
        popw    %si
        cmpb    $0xFF, %al
        jne     1f
        cmpw    $0x4B54, %cx            // "TK"
        je      found
1:
        movw    %si, %dx
        decb    %dh
        cmpb    $0xC0, %dh
        jae     find
        movw    $0x4C01, %ax
        int     $0x21
found:
        movw    %bx, entry
        movw    %dx, entry + 2
        movb    $'s', %al
        call    wait_for_key
        movw    $0x3521, %ax            // get vector
        int     $0x21
        movw    %bx, dos
        movw    %es, dos + 2
        movw    $0x2521, %ax            // set vector
        movw    $slow_dos, %dx
        int     $0x21
        movw    $0x40, %ax
        movw    %ax, %es
        movw    %es:0x6C, %si
again:
        movw    $54, %bx                // ENG_SAVE
        lcall   *entry
        movw    $1, %cx
        call    wait_ticks
        movw    %es:0x6C, %ax
        subw    %si, %ax
        cmpw    $146, %ax
        jb      again
        pushw   %ds
        movw    $0x2521, %ax
        ldsw    dos, %dx
        int     $0x21
        popw    %ds
        movw    $0x4C00, %ax
        int     $0x21

slow_dos:
        cmpb    $0x3E, %ah              // close
        jne     1f
        pushw   %ax
        pushw   %bx
        pushw   %cx
        movw    $4, %cx
        call    wait_ticks
        popw    %cx
        popw    %bx
        popw    %ax
1:
        ljmp    *%cs:dos

entry:
        .word   0, 0
dos:
        .word   0, 0

#include "wait_ticks.inc"
