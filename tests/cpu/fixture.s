# FIXTURE.COM: a small .COM with a seam directory, for the tests of the x86 CPU. The first
# character of its command tail picks what it does; results go to the words at `results`
# (PSP:0304).
        .include "seam_directory.s"

# The seam functions, with their arguments where the DOS build passes them (-mregparm=3):
# AX, DX, CX; for port_in, the port in DX.
bios_interrupt:
        int     $0x16
        ret
peek_byte:
        pushw   %es
        movw    %ax, %es
        movw    %dx, %bx
        movb    %es:(%bx), %al
        popw    %es
        ret
peek_word:
        pushw   %es
        movw    %ax, %es
        movw    %dx, %bx
        movw    %es:(%bx), %ax
        popw    %es
        ret
poke_byte:
        pushw   %es
        movw    %ax, %es
        movw    %dx, %bx
        movb    %cl, %es:(%bx)
        popw    %es
        ret
poke_word:
        pushw   %es
        movw    %ax, %es
        movw    %dx, %bx
        movw    %cx, %es:(%bx)
        popw    %es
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
        movw    %ax, results + 0        # the registers as DOS left them
        movw    %bx, results + 2
        movw    %cx, results + 4
        movw    %dx, results + 6
        movw    %si, results + 8
        movw    %di, results + 10
        movw    %bp, results + 12
        movw    %sp, results + 14
        movw    %cs, results + 16
        movw    %ds, results + 18
        movw    %es, results + 20
        movw    %ss, results + 22
        movb    0x82, %al               # the first character after the tail's blank
        cmpb    $'@', %al               # linked: it follows the engine's @SSSS:OOOO
        jne     1f
        movb    0x8D, %al
1:      cmpb    $'x', %al
        je      exit_42
        cmpb    $'r', %al
        je      near_return
        cmpb    $'b', %al
        je      bios
        cmpb    $'v', %al
        je      vector_table
        cmpb    $'p', %al
        je      ports
        cmpb    $'f', %al
        je      far
        cmpb    $'u', %al
        je      unlinked
        cmpb    $'m', %al
        je      memory
        cmpb    $'k', %al
        je      keys
        cmpb    $'d', %al
        je      divide
        cmpb    $'h', %al
        je      halt
        cmpb    $'s', %al
        je      stuck
        cmpb    $'g', %al
        je      hostile
        int     $0x20

exit_42:
        movw    $0x4C2A, %ax
        int     $0x21

near_return:                            # to PSP:0000, where int 20h ends the program
        ret

bios:                                   # int 16h AH=1 on an empty buffer, int 10h AH=0Fh
        movb    $0x01, %ah
        testb   %ah, %ah                # the zero flag clear: the BIOS must set it
        call    bios_interrupt
        pushfw
        popw    results + 24
        movb    $0x0F, %ah
        int     $0x10
        movw    %ax, results + 26
        int     $0x20

vector_table:                           # int 10h AH=0Fh as a call through the vector table
        pushw   %es
        xorw    %ax, %ax
        movw    %ax, %es
        movb    $0x0F, %ah
        stc
        pushfw
        lcall   *%es:(0x10 * 4)
        popw    %es
        movw    %ax, results + 26
        movb    $0x01, %ah
        xorw    %bx, %bx
        movw    %bx, %es
        testb   %ah, %ah
        pushfw
        lcall   *%es:(0x16 * 4)         # an empty buffer: the zero flag comes back set
        pushfw
        popw    results + 24
        int     $0x20

ports:                                  # the CRT status twice, and a port with nothing on it
        movw    $0x3DA, %dx
        call    port_in
        movb    %al, results + 28
        call    port_in
        movb    %al, results + 29
        movw    $0x300, %dx
        call    port_in
        movb    %al, results + 30
        int     $0x20

far:                                    # a far call to 0A00:0010
        movw    $0x0010, far_target
        movw    $0x0A00, far_target + 2
        movw    $7, %bx
        movw    $1, %ax
        movw    $2, %cx
        movw    $3, %dx
        call    far_call
        movw    %ax, results + 32
        movw    %dx, results + 34
        int     $0x20

unlinked:                               # through the program's own far-return stub
        movw    $far_return, far_target
        movw    %cs, far_target + 2
        movw    $54, %bx                # an operation that passes a buffer
        movw    $shared + 12, %ax
        xorw    %cx, %cx
        xorw    %dx, %dx
        call    far_call
        movw    %ax, results + 32
        int     $0x20

memory:                                 # three peeks and a poke: four memory accesses
        movw    $0x40, %ax
        movw    $0x6C, %dx
        call    peek_byte
        movw    $0x40, %ax
        call    peek_word
        movw    $0x40, %ax
        call    peek_byte
        movw    $0xB800, %ax
        xorw    %dx, %dx
        movw    $0x1F41, %cx
        call    poke_word
        int     $0x20

keys:                                   # waits for keys until the PC stops it
        xorb    %ah, %ah
        call    bios_interrupt
        jmp     keys

divide:
        xorb    %cl, %cl
        divb    %cl
        int     $0x20

halt:
        hlt
        int     $0x20

stuck:                                  # waits for a bit of a port with nothing on it
        movw    $0x300, %dx
1:      call    port_in
        testb   $0x80, %al
        jnz     1b
        int     $0x20

# Data, at a place the tests know: PSP:0300.
        .org    0x200
far_target:
        .word   0, 0
results:
        .fill   36, 1, 0
        .balign 2
shared:
        .fill   16, 1, 0

# After the data, which stays where the tests know it.
# Engine calls no setup makes, in the order a broken or hostile caller might: BX the
# operation, then AX CX DX.
        .macro  engine op, a, b=$0, c=$0
        movw    \a, %ax
        movw    \b, %cx
        movw    \c, %dx
        movw    $\op, %bx
        call    far_call
        .endm
hostile:
        movw    $0x0010, far_target
        movw    $0x0A00, far_target + 2
        engine  35, $30                 # ENG_SET_WPM before ENG_ATTACH
        engine  52, $0                  # ENG_DISCARD: nothing to go back to yet
        engine  35, $0                  # out of range, as the rest
        engine  37, $19                 # ENG_SET_TONE
        engine  39, $0xFFFF             # ENG_SET_LETTER_TIMEOUT
        engine  30, $12, $3, $2         # ENG_SET_SWITCHES
        engine  66, $0                  # ENG_SET_MACRO_LIMIT
        engine  1, %cs, $256, %cs       # ENG_ATTACH
        engine  54, $shared             # ENG_SAVE
        engine  35, $40
        engine  52, $0                  # back to what was saved
        int     $0x20
