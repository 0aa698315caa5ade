/* TPK.EXE: one segment from the image's offset 0 (the paragraph behind the PSP), so that
   "RVT" stands at offset 0 of the engine's segment. The resident part comes first: code,
   constants, the stack, data and bss, so that no variable lies below the stack, where it
   would grow into them; the loader behind it is freed when the engine stays resident. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The engine's frames only: other programs' handlers run on the gate's caller's stack.
   Measured in DOSBox (tests/dosengine/dosbox_probes.py): a path's check 300 bytes, a save
   with a handler on top 278, a capture's wait 148, keying from the handlers alone 144. */
STACK_BYTES = 512;
LOADER_STACK_BYTES = 4096;

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.text.gate))
        *(.text .text.*)
        __resident_code_end = .;
        *(.rodata .rodata.*)
        __rodata_end = .;
    }
    .stack (NOLOAD) : ALIGN(4) {
        tpk_stack_bottom = .;
        . += STACK_BYTES;
        tpk_stack_top = .;
    }
    .data : ALIGN(2) {
        *(.data .data.*)
        . = ALIGN(2);
    }
    .bss (NOLOAD) : ALIGN(2) {
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
    }
    __resident_end = .;
    .loader : {
        *(.loader.text)
        *(.loader.rodata)
        . = ALIGN(16);
    }
    __image_end = .;
    __loader_stack_top = __image_end + LOADER_STACK_BYTES;

    .ctors : { KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array)) }
    ASSERT(SIZEOF(.ctors) == 0, "static constructor present: the DOS start-up runs none")
    .got : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
    .rel : { *(.rel.*) }
    ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-independent code in the program")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*)
        *(.gnu.lto_*)
    }
}
ASSERT(__loader_stack_top <= 0xFFF0, "TPK.EXE does not fit in one segment")
