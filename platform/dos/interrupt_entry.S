# The one hardware interrupt entry (see interrupt_entry() in vectors.cpp).
#
# An IRQ can arrive while DOS or the BIOS runs on a stack of its own, with
# any DS and ES, and the compiled body assumes SS = DS = ES = our segment and
# a zero upper half of ESP. So the entry switches to a stack of ours before it
# saves anything, loads the segment registers, calls the body and undoes it
# all. The body runs with interrupts disabled and never enables them, so the
# entry cannot be re-entered and one save slot for the old stack is enough.
        .code16gcc

        .text
        .globl  irq_entry
irq_entry:
        movw    %ss, %cs:saved_ss
        movl    %esp, %cs:saved_esp
        movw    %cs:program_segment, %ss
        movl    $irq_stack_top, %esp
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        incb    in_interrupt
        calll   *irq_body
        decb    in_interrupt
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movw    %cs:saved_ss, %ss
        movl    %cs:saved_esp, %esp
        iretw

        .bss
        .balign 4
saved_esp:
        .skip   4
saved_ss:
        .skip   2
        .balign 4
        .globl  irq_body
irq_body:
        .skip   4
        .globl  in_interrupt
in_interrupt:
        .skip   1
        .balign 4
irq_stack:
        .skip   512
irq_stack_top:
