/* TPKSETUP.COM: the tiny model. Code, data, bss and stack share one 64 KiB segment that
   begins with the PSP. The file is the code and constants from 0100, then the data, which
   the build packs and the start-up unpacks (pack_data.py, start.S) to the next 4 KiB page:
   an emulated CPU that translates code then never sees a store into a page that holds code,
   which would make it throw the page's translations away. */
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
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __text_end = .;
    }
    __packed_start = .;
    .data ALIGN(4096) : {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(2);
        __data_end = .;
    }
    .bss (NOLOAD) : ALIGN(2) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    __data_bytes = __data_end - __data_start;
    __stack_top = __bss_end + STACK_BYTES;
    __paragraphs_needed = (__stack_top + 15) / 16;

    /* A constructor would have to run before the program, and nothing here runs one. */
    .ctors : { KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array)) }
    ASSERT(SIZEOF(.ctors) == 0, "static constructor present: the DOS start-up runs none")

    /* What the linker makes for position-independent code, of which there is none. */
    .got : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
    .rel : { *(.rel.*) }
    ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-independent code in the program")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*)
        *(.gnu.lto_*)
    }
}
ASSERT(__stack_top <= 0xFFFE, "code, data, bss and stack do not fit in 64 KiB")
ASSERT(__packed_start == __text_end, "a gap between the constants and the packed data")
/* The packed data is copied behind the data and unpacked from there, clear of the stack DOS
   started with; pack_data.py refuses a stream longer than the data. */
ASSERT(__data_end + __data_bytes + 512 <= __stack_top, "no room to unpack the data")
