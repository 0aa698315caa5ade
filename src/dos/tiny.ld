/* TPKSETUP.COM: the tiny model. Code, data, bss and stack share one 64 KiB segment that
   begins with the PSP; the file is the image from 0100 to the end of the data. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = 4096;
dos_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __file_end = .;
    .bss (NOLOAD) : ALIGN(2) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    __stack_top = __bss_end + STACK_BYTES;
    __paragraphs_needed = (__stack_top + 15) / 16;

    /* A constructor would have to run before the program, and nothing here runs one. */
    .ctors : { KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array)) }
    ASSERT(SIZEOF(.ctors) == 0, "static constructor present: the DOS start-up runs none")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}
ASSERT(__stack_top <= 0xFFFE, "code, data, bss and stack do not fit in 64 KiB")
