# The check of every reference, run on OUTSIDE.ELF (outside_references.S) as
# the build runs it: it must fail, name each reference that leaves the
# program and no other, and remove the image.
# cmake -DCHECK=... -DREADELF=... -DOBJCOPY=... -DELF=OUTSIDE.ELF -DIMAGE=OUTSIDE.COM -P check_outside_references.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${IMAGE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -DREADELF=${READELF} -DELF=${ELF} -DIMAGE=${IMAGE} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check let the program through")
endif()
if(EXISTS ${IMAGE})
    message(FATAL_ERROR "the check failed but left ${IMAGE} behind")
endif()

set(expected
    "R_386_16 to missing_data at 0x0"
    "R_386_PC16 to missing_code at 0x0"
    "R_386_16 to beyond at 0xf000"
    "R_386_PC32 to missing_code at 0x0"
    "R_386_32 to missing_data at 0x0")
string(REGEX MATCHALL "0x[0-9a-f]+: R_386_[A-Z0-9]+ to [^\n]+" reported "${output}")
string(REGEX REPLACE "0x[0-9a-f]+: " "" reported "${reported}")
if(NOT reported STREQUAL expected)
    string(REPLACE ";" "\n  " reported "${reported}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "reported:\n  ${reported}\nexpected:\n  ${expected}")
endif()
