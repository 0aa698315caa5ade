# The hostile corpus: .COM files with a valid seam directory that do what no setup program
# does, one file a case (assembled with --defsym CASE=N, N the case's number below). Each must
# end the run with a message, and leave the host and its terminal whole.
        .include "seam_directory.s"

bios_interrupt:
        int     $0x16
        ret
peek_byte:
peek_word:
poke_byte:
poke_word:
        ret
port_in:
        inb     %dx, %al
        ret
far_call:
        lcall   *far_target
        ret
far_return:
        lret

main:
        .if CASE == 1
        jmp     spin
        .elseif CASE == 2
        jmp     rewrite
        .elseif CASE == 3
        jmp     gate
        .elseif CASE == 4
        jmp     recurse
        .elseif CASE == 5
        jmp     invalid
        .else
        jmp     far_register
        .endif

spin:                                   # 1: no seam operation ever again
        jmp     spin

rewrite:                                # 2: stores into the code it runs, forever
        movb    $0x90, %cs:patched
patched:
        nop
        jmp     rewrite

gate:                                   # 3: far calls only, never a look at the keys
        movw    $far_return, far_target
        movw    %cs, far_target + 2
1:      call    far_call
        jmp     1b

recurse:                                # 4: a stack that wraps through the code
        call    recurse

invalid:                                # 5: an opcode the CPU does not know
        .byte   0x0F, 0xFF

far_register:                           # 6: a far call through a register (ff /3, mod 3),
        .byte   0xFF, 0xDB              # which Unicorn 2.0.1's translator aborts on

        .balign 2
far_target:
        .word   0, 0
shared:
        .fill   1024, 1, 0
