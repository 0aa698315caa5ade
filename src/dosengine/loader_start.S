// The program's start. The MZ header starts it with CS = SS = the segment behind the PSP,
// where the image is linked from offset 0, and with DS = ES = the PSP.
        .code16
        .section .loader.text, "ax"
        .globl  _start
_start:
        cld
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

        .section .bss.start, "aw", @nobits
        .globl  tpk_psp_segment
tpk_psp_segment:
        .skip   2
