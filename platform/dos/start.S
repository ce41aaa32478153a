# Where DOS starts a .COM: CS = DS = ES = SS = the PSP's segment, IP = 0x100,
# SP near the top of the segment. Everything the C++ code takes for granted
# is set up here before the first call.
        .code16gcc

        .section .startup, "ax"
        .globl  _start
_start:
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

        .data
        .globl  program_segment
        .balign 2
# The program's segment, where the interrupt entries can reach it through CS
# whatever DS holds when they are entered.
program_segment:
        .word   0
