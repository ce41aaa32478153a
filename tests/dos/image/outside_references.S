# A program whose references leave it in each way the check of every
# reference must catch, beside references that stay in it, which it must let
# be. It is linked as the DOS programs are, and never run.
        .section .startup, "ax"
        .globl  _start
_start:
        .code16
        movw    $missing_data, %dx      # undefined weak: 0
        call    missing_code            # undefined weak: a branch to 0
        movw    $beyond, %ax            # past the end (--defsym)
        movw    $program_end + 15, %ax  # an offset past the end of a symbol in it
        movw    $table, %bx
        .code16gcc
        calll   missing_code            # undefined weak: a 32-bit branch to 0
        calll   _start
        movw    $0x4C00, %ax
        int     $0x21

        .weak   missing_data
        .weak   missing_code

        .data
table:
        .long   missing_data            # undefined weak: 0
        .long   program_end             # the end itself

        .bss
        .space  16
program_end:
