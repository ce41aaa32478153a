# The handlers the runtime puts on the break and critical-error vectors while
# the program runs. They are entered through CS, with whatever DS DOS or the
# BIOS had, so they reach our data through CS alone and touch nothing else.
        .code16gcc

        .text

# Int 23h (DOS saw Ctrl-C or Ctrl-Break) and int 1Bh (the keyboard handler
# saw Ctrl-Break): note the interruption and let the interrupted code go on.
# The program acts on it at its next delay or port access, where it can give
# the serial port back before it ends.
        .globl  break_entry
break_entry:
        movb    $1, %cs:break_requested
        iretw

# Int 24h (critical error, such as a drive that is not ready): answer "fail",
# so the DOS call returns an error to us. The default handler may end the
# program on the spot, which would leave the serial interrupt handler
# installed in memory DOS then gives away.
        .globl  critical_error_entry
critical_error_entry:
        movb    $3, %al
        iretw

        .bss
        .globl  break_requested
break_requested:
        .skip   1
