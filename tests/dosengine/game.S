// GAME.COM: once "g" is typed, waits 1 s, then takes the keyboard interrupt for 3 s without
// passing a key on, as a game does, and gives it back.
        .code16
        .globl  _start
_start:
        movb    $'g', %al
        call    wait_for_key
        movw    $18, %cx
        call    wait_ticks
        movw    $0x3509, %ax            // get vector
        int     $0x21
        movw    %bx, previous
        movw    %es, previous + 2
        movw    $0x2509, %ax            // set vector
        movw    $keyboard, %dx
        int     $0x21
        movw    $55, %cx
        call    wait_ticks
        pushw   %ds
        movw    $0x2509, %ax
        ldsw    previous, %dx
        int     $0x21
        popw    %ds
        movw    $0x4C00, %ax
        int     $0x21

keyboard:
        pushw   %ax
        inb     $0x60, %al
        movb    $0x20, %al              // end of interrupt
        outb    %al, $0x20
        popw    %ax
        iret

previous:
        .word   0, 0

#include "wait_ticks.inc"
