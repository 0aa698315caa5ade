// SCREEN.COM NAME: writes the 4000 bytes of the colour text screen (characters and
// attributes) to the file NAME, for a test to read after DOSBox ends.
        .code16
        .globl  _start
_start:
        call    tail_name
        movw    $0x3C00, %ax            // create
        xorw    %cx, %cx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        pushw   %ds
        movw    $0xB800, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        movw    $4000, %cx
        movb    $0x40, %ah              // write
        int     $0x21
        popw    %ds
        movb    $0x3E, %ah              // close
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

#include "tail_name.inc"
