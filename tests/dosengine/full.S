// FULL.COM NAME: once "f" is typed, fills the BIOS keyboard buffer with "x" until it refuses
// one, leaves it full for 3 s, then reads it empty and writes what it read to the file NAME.
        .code16
        .globl  _start
_start:
        call    tail_name
        movw    $0x3C00, %ax            // create
        xorw    %cx, %cx
        int     $0x21
        jc      failed
        movw    %ax, handle
        movb    $'f', %al
        call    wait_for_key
fill:
        movb    $0x05, %ah              // store a key
        movw    $0x2D78, %cx            // "x"
        int     $0x16
        testb   %al, %al
        jz      fill
        movw    $55, %cx
        call    wait_ticks
drain:
        movb    $0x01, %ah              // a key waiting?
        int     $0x16
        jz      done
        xorb    %ah, %ah
        int     $0x16
        movb    %al, key
        movw    handle, %bx
        movw    $key, %dx
        movw    $1, %cx
        movb    $0x40, %ah              // write
        int     $0x21
        jmp     drain
done:
        movw    handle, %bx
        movb    $0x3E, %ah              // close
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

handle:
        .word   0
key:
        .byte   0

#include "tail_name.inc"
#include "wait_ticks.inc"
