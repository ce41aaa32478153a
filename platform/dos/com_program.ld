/* A .COM program: one 64 KB segment, loaded at offset 0x100 behind the PSP,
   with CS = DS = ES = SS. The startup code comes first because DOS jumps to
   the first byte of the file. The stack grows down from the top of the
   segment; kivro_stack_reserve bytes are kept free for it.
   The link writes ELF, which the build copies out as the bare image
   (objcopy -O binary). Linked straight to binary, ld runs its generic linker
   instead of the ELF one: that linker resolves a reference to a
   STB_GNU_UNIQUE symbol (an inline variable) through the referring object's
   own copy even when that copy's COMDAT group was discarded, to address 0,
   and it ignores --gc-sections. */
OUTPUT_ARCH(i386)
ENTRY(_start)

kivro_stack_reserve = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    /* Not in the file: the startup code clears it. */
    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.*)
    }
}

ASSERT(__bss_end <= 0x10000 - kivro_stack_reserve,
       "the program and its data leave too little of the 64 KB segment for the stack")
