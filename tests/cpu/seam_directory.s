# What a test .COM opens with, as TPKSETUP.COM does: a near jump to `main` over its seam
# directory ("SEAM", version 1, ten words: the seam functions, the shared block, an end).
# The including file defines every name listed.
        .code16
        .text
        .globl  _start
_start:
        .byte   0xE9
        .word   main - (. + 2)
        .ascii  "SEAM"
        .byte   1
        .byte   10
        .word   bios_interrupt, peek_byte, peek_word, poke_byte, poke_word, port_in
        .word   far_call, far_return, shared, 0
