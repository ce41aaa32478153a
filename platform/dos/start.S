# Where DOS starts a .COM: CS = DS = ES = SS = the PSP's segment, IP = 0x100,
# SP near the top of the segment. Everything the C++ code takes for granted
# is set up here before the first call.
        .section .startup, "ax"
        .globl  _start
_start:
        # The program runs 32-bit instructions from the first line of C++ on;
        # on an 8086, 8088 or 286 they would run as something else. Until the
        # processor is known to be a 386 or later, only 8086 code: .code16,
        # where push and pop move words (.code16gcc would make them dwords).
        # FLAGS bits 12-15 tell them apart: an 8086 keeps them all set, a 286
        # in real mode keeps them all clear, a 386 lets bits 12-14 change.
        .code16
        pushf                           # FLAGS as DOS left them, for after
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      too_old_processor
        orw     $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        popf
        testw   $0x7000, %ax
        jnz     processor_checked
too_old_processor:
        # DOS starts a .COM with DS on the PSP, which is the program's segment.
        movw    $too_old_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFF, %ax            # end with status 255
        int     $0x21
processor_checked:

        .code16gcc
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, program_segment
        cli
        movw    %ax, %ss
        # The compiled code addresses the stack through ESP, whose upper half
        # DOS leaves undefined. Keep SP's value, dword aligned.
        movzwl  %sp, %esp
        andl    $0xFFFC, %esp
        sti

        # DOS does not clear .bss.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        calll   dos_start
        # dos_start ends the program; nothing comes back here.
1:      hlt
        jmp     1b

        .section .rodata
too_old_text:
        .ascii  "Kivro needs a 386 or later processor\r\n$"

        .data
        .globl  program_segment
        .balign 2
# The program's segment, where the interrupt entries can reach it through CS
# whatever DS holds when they are entered.
program_segment:
        .word   0
