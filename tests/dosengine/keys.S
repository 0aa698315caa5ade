// KEYS.COM NAME: reads keys through the BIOS and writes each character to the file NAME
// until Esc, the way any DOS program would receive what the engine types.
        .code16
        .globl  _start
_start:
        call    tail_name
        movw    $0x3C00, %ax            // create
        xorw    %cx, %cx
        int     $0x21
        jc      failed
        movw    %ax, %bx
next:
        xorb    %ah, %ah                // wait for a key
        int     $0x16
        cmpb    $0x1B, %al
        je      done
        movb    %al, key
        movw    $key, %dx
        movw    $1, %cx
        movb    $0x40, %ah              // write
        int     $0x21
        jmp     next
done:
        movb    $0x3E, %ah              // close
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21
key:
        .byte   0

#include "tail_name.inc"
