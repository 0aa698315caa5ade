// The program's start. The MZ header starts it with CS = SS = the segment behind the PSP,
// where the image is linked from offset 0, and with DS = ES = the PSP.
        .code16
        .section .loader.text, "ax"
        .globl  _start
_start:
        cld
        // Everything after this check uses 32-bit registers: on an 8088 or a 286 it says
        // so and ends, in instructions those run. FLAGS bits 12-15 read all set on an
        // 8088 or 8086 and cannot be set in real mode on a 286.
        pushw   %cs
        popw    %ds
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      no_386
        movw    %cx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0xF000, %ax
        jz      no_386
        movw    %es, %ax
        movw    %cs, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %ax, tpk_psp_segment
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        calll   tpk_loader_main
        movw    $0x4C01, %ax
        int     $0x21
no_386:
        movw    $0x4000, %ax            // write to standard output
        movw    $1, %bx
        movw    $no_386_text_end - no_386_text, %cx
        movw    $no_386_text, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

        .section .loader.rodata, "a"
no_386_text:
        .ascii  "TPK needs a 386 or later.\r\n"
no_386_text_end:

        .section .bss.start, "aw", @nobits
        .globl  tpk_psp_segment
tpk_psp_segment:
        .skip   2
