// LOOK.COM NAME WHAT: looks at the resident engine and writes what it finds to the file
// NAME, for a test to read after DOSBox ends. WHAT is one letter:
//   H  the handle table of the engine's PSP (its entries, FFh for a closed handle)
//   S  the engine's snapshot of its settings (512 bytes), through its gate
//   W  the answer word of a save through its gate
// Ends with status 1, writing nothing, when no engine answers.
        .code16
        .globl  _start
_start:
        call    tail_name
        movw    %dx, name
1:
        lodsb
        cmpb    $' ', %al
        je      1b
        andb    $0xDF, %al
        movb    %al, what
        // The engine answers AL FFh and CX "TK" on its multiplex number, with its entry.
        movb    $0xFF, %ah
find:
        pushw   %ax
        xorb    %al, %al
        int     $0x2F
        cmpb    $0xFF, %al
        jne     2f
        cmpw    $0x4B54, %cx
        je      found
2:
        popw    %ax
        decb    %ah
        cmpb    $0xBF, %ah
        jne     find
        jmp     failed
found:
        popw    %ax
        movw    %bx, entry
        movw    %dx, entry + 2
        movb    what, %al
        cmpb    $'H', %al
        je      handles
        movw    $1, %bx                 // ENG_ATTACH with this data segment
        movw    %ds, %ax
        lcall   *entry
        cmpb    $'S', what
        je      snapshot
        movw    $54, %bx                // ENG_SAVE
        lcall   *entry
        movw    %ax, buffer
        movw    $2, %cx
        jmp     write
snapshot:
        movw    $55, %bx                // ENG_SNAPSHOT
        movw    $buffer, %ax
        lcall   *entry
        movw    $512, %cx
        jmp     write
handles:
        // The engine's PSP is the paragraph block before its segment.
        movw    entry + 2, %ax
        subw    $0x10, %ax
        movw    %ax, %es
        movw    %es:0x32, %cx           // the table's size
        lesw    %es:0x34, %si           // and where it is
        movw    $buffer, %di
        pushw   %cx
3:
        movb    %es:(%si), %al
        movb    %al, (%di)
        incw    %si
        incw    %di
        loop    3b
        popw    %cx
write:
        pushw   %cx
        movw    name, %dx
        movw    $0x3C00, %ax            // create
        xorw    %cx, %cx
        int     $0x21
        popw    %cx
        jc      failed
        movw    %ax, %bx
        movw    $buffer, %dx
        movb    $0x40, %ah              // write
        int     $0x21
        movb    $0x3E, %ah              // close
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

#include "tail_name.inc"

name:   .word   0
what:   .byte   0
        .balign 2
entry:  .word   0, 0
buffer: .skip   512
