// RACE.COM NAME: KEYS.COM with a keyboard handler in front of the others that, once armed,
// does what the BIOS's does between its read and its store of the buffer tail, only longer:
// it reads the tail, lets the interrupts in for 8 BIOS ticks and looks whether the tail moved
// meanwhile. Typing "r" arms it for the next press of the left Shift. At Esc it writes
// " windows=W races=R" after the characters read.
        .code16
        .globl  _start
_start:
        call    tail_name
        movw    $0x3C00, %ax            // create
        xorw    %cx, %cx
        int     $0x21
        jc      failed
        movw    %ax, handle
        movw    $0x3509, %ax            // get vector
        int     $0x21
        movw    %bx, previous
        movw    %es, previous + 2
        movw    $0x2509, %ax            // set vector
        movw    $keyboard, %dx
        int     $0x21
next:
        xorb    %ah, %ah                // wait for a key
        int     $0x16
        cmpb    $0x1B, %al
        je      done
        movb    %al, key
        cmpb    $'r', %al
        jne     1f
        movb    $1, armed
1:
        movw    $key, %dx
        movw    $1, %cx
        call    write
        jmp     next
done:
        pushw   %ds
        movw    $0x2509, %ax
        ldsw    previous, %dx
        int     $0x21
        popw    %ds
        movb    windows, %al
        addb    $'0', %al
        movb    %al, windows_digit
        movb    races, %al
        addb    $'0', %al
        movb    %al, races_digit
        movw    $summary, %dx
        movw    $summary_end - summary, %cx
        call    write
        movw    handle, %bx
        movb    $0x3E, %ah              // close
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

write:
        movw    handle, %bx
        movb    $0x40, %ah
        int     $0x21
        ret

keyboard:
        cmpb    $0, %cs:armed
        je      3f
        pushw   %ax
        inb     $0x60, %al
        cmpb    $0x2A, %al              // the left Shift's make code
        jne     2f
        movb    $0, %cs:armed
        incb    %cs:windows
        pushw   %bx
        pushw   %cx
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    0x1C, %bx               // the buffer's tail
        sti
        movw    0x6C, %cx
1:
        movw    0x6C, %ax
        subw    %cx, %ax
        cmpw    $8, %ax
        jb      1b
        cli
        cmpw    0x1C, %bx
        je      1f
        incb    %cs:races
1:
        popw    %ds
        popw    %cx
        popw    %bx
2:
        popw    %ax
3:
        ljmp    *%cs:previous

handle:
        .word   0
previous:
        .word   0, 0
key:
        .byte   0
armed:
        .byte   0
windows:
        .byte   0
races:
        .byte   0
summary:
        .ascii  " windows="
windows_digit:
        .ascii  "?"
        .ascii  " races="
races_digit:
        .ascii  "?"
summary_end:

#include "tail_name.inc"
