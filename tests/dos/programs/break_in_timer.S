# The resident part of BREAKIN.COM: a hook on the user timer tick (int 1Ch,
# 18.2 times a second) that, once its count runs out, does what the keyboard
# does when the user breaks off a program:
#   kind 'B': Ctrl-Break, which the BIOS keyboard handler reports by int 1Bh;
#   kind 'C': Ctrl-C, a keystroke (ASCII 03h, scan code 2Eh) in the BIOS
#             keyboard buffer, for DOS to find.
# Then it chains to the tick handler it replaced.
        .code16gcc

        .text
        .globl  break_in_tick
break_in_tick:
        cmpw    $0, %cs:break_in_ticks
        je      2f
        decw    %cs:break_in_ticks
        jnz     2f
        cmpb    $'B', %cs:break_in_kind
        jne     1f
        int     $0x1B
        jmp     2f
1:      pushw   %ax
        pushw   %cx
        movw    $0x0500, %ax            # store a keystroke
        movw    $0x2E03, %cx
        int     $0x16
        popw    %cx
        popw    %ax
2:      ljmpw   *%cs:break_in_chain

        .data
        .globl  break_in_ticks, break_in_kind, break_in_chain
        .balign 2
break_in_chain:
        .word   0, 0
break_in_ticks:
        .word   0
break_in_kind:
        .byte   0
