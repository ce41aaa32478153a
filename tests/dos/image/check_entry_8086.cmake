# Until the processor check in platform/dos/start.S has found a 386 or
# later, a DOS program of ours must run on an 8086 too, or an older PC
# would never get as far as the line that says it is too old: every
# instruction from _start to processor_checked an 8086 instruction. An
# operand-size prefix is the likely slip (.code16gcc adds one to each push
# and pop), and the opcodes the 186 and later added would do as much harm.
# cmake -DOBJDUMP=... -DNM=... -DELF=KIVRO.ELF -P check_entry_8086.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(name _start processor_checked)
    if(NOT symbols MATCHES "(^|\n)([0-9a-f]+) [a-zA-Z] ${name}\n")
        message(FATAL_ERROR "${ELF} has no symbol ${name}")
    endif()
    set(${name} 0x${CMAKE_MATCH_2})
endforeach()
if(NOT _start EQUAL 0x100 OR NOT processor_checked GREATER _start)
    message(FATAL_ERROR "the processor check is not at the start: _start ${_start}, processor_checked ${processor_checked}")
endif()

execute_process(COMMAND ${OBJDUMP} -d -M i8086 --start-address=${_start} --stop-address=${processor_checked} ${ELF}
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n +[0-9a-f]+:\t[^\n]*" instructions "${listing}")
set(count 0)
foreach(instruction IN LISTS instructions)
    string(REGEX MATCH "\t([0-9a-f ]+)\t?" bytes "${instruction}")
    # The 8086's own prefixes (segment, lock, repeat) come before the opcode.
    string(REGEX REPLACE "^\t((26|2e|36|3e|f0|f2|f3) )*" "" opcode "${bytes}")
    string(SUBSTRING "${opcode}" 0 2 opcode)
    if(opcode MATCHES "^(0f|6[0-9a-f]|c0|c1|c8|c9)$")
        message(FATAL_ERROR "${ELF}: not an 8086 instruction before the processor check:${instruction}")
    endif()
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${ELF}: no instructions between _start and processor_checked:\n${listing}")
endif()
message(STATUS "${ELF}: ${count} instructions before the processor check, all 8086")
