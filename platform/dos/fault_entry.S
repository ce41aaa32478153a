# The entries of the processor's faults that a real-mode program of ours can
# raise (see fault_handlers.cpp for which and why). A fault may come in the
# middle of anything, the serial interrupt's body included, on any stack; the
# program is not resumed, so the entry notes the vector and where the fault
# came from, takes a stack of its own and hands over to processor_fault.
        .code16gcc

        .text
        .globl  divide_error_entry
divide_error_entry:
        movb    $0x00, %cs:fault_vector
        jmp     fault_common

        .globl  overflow_entry
overflow_entry:
        movb    $0x04, %cs:fault_vector
        jmp     fault_common

        .globl  invalid_opcode_entry
invalid_opcode_entry:
        movb    $0x06, %cs:fault_vector
        jmp     fault_common

# The processor pushed FLAGS, CS and IP, IP on top.
fault_common:
        popw    %cs:fault_ip
        popw    %cs:fault_cs
        movw    %cs:program_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $fault_stack_top, %esp
        cld
        # Interrupts back on: giving the port back and ending through DOS
        # want the machine running, and the serial interrupt's entry has a
        # stack of its own.
        sti
        calll   processor_fault
        # processor_fault ends the program; nothing comes back here.
1:      hlt
        jmp     1b

        .bss
        .globl  fault_vector, fault_ip, fault_cs
fault_vector:
        .skip   1
        .balign 2
fault_ip:
        .skip   2
fault_cs:
        .skip   2
        .balign 4
fault_stack:
        .skip   1024
fault_stack_top:
