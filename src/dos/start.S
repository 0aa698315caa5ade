// Start-up of TPKSETUP.COM. DOS loads a .COM at PSP:0100 with CS = DS = ES = SS = PSP.
//
// The file opens with a near jump over the seam directory, so that a host running the
// program on an emulated CPU finds the seam functions without reading a symbol table:
//   0100  E9 lo hi        jmp over the directory
//   0103  "SEAM"          signature
//   0107  1               version
//   0108  N               number of 16-bit offsets that follow
//   0109  N words         bios_interrupt, peek_byte, peek_word, poke_byte, poke_word, port_in,
//                         far_call, the far-return stub, the shared data block, the far
//                         pointer far_call calls through (offset, then segment)
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        .byte   0xE9
        .word   start_up - (. + 2)
        .ascii  "SEAM"
        .byte   1
        .byte   (directory_end - directory) / 2
directory:
        .word   _ZN7machine14bios_interruptEhRNS_9RegistersE
        .word   _ZN7machine9peek_byteEtt
        .word   _ZN7machine9peek_wordEtt
        .word   _ZN7machine9poke_byteEtth
        .word   _ZN7machine9poke_wordEttt
        .word   _ZN7machine7port_inEt
        .word   _ZN7machine8far_callENS_10FarAddressERNS_9RegistersE
        .word   dos_far_return
        .word   dos_shared_data
        .word   dos_far_target
directory_end:

        .globl  dos_far_return
dos_far_return:
        lret

start_up:
        cld
        // Enough memory for code, data and stack? PSP:0002 holds the first segment beyond
        // the program's block (unsigned, so an unset 0 reads as plenty).
        movw    2, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $__paragraphs_needed, %ax
        jb      no_memory
        // The data came packed behind the constants: copy the stream clear of the data,
        // then unpack it into place (pack_data.py gives the format and keeps the stream no
        // longer than the data, the room this copy gives it).
        movw    $__packed_start, %si
        movw    $__data_end, %di
        movw    $__data_bytes, %cx
        rep movsb
        movw    $__data_end, %si
        movw    $__data_start, %di
        lodsb
        movb    %al, %dl
unpack:
        cmpw    $__data_end, %di
        jae     unpacked
        lodsb
        cmpb    %dl, %al
        jne     literal
        lodsb
        movb    %al, %cl            // CH is 0: every rep before left CX at 0
        lodsb
        rep stosb
        jmp     unpack
literal:
        stosb
        jmp     unpack
unpacked:
        movw    $__stack_top, %sp
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_main
no_memory:
        movw    $0x4C08, %ax
        int     $0x21
