# Every address a DOS program of ours refers to must lie in the program: a
# reference the linker got wrong (one resolved to 0, or past the end) points
# into the PSP, the vector table or another program, and shows only when
# the code runs, if at all. The ELF, linked with --emit-relocs, tells where
# each reference is and to which symbol; the image, as written out, what it
# holds there.
#
# cmake -DREADELF=readelf -DELF=KIVRO.ELF -DIMAGE=KIVRO.COM -P check_image_references.cmake
#
# The program spans its lowest allocated section to the end of the highest
# (.bss included, its end too). Each reference in it, absolute (R_386_16,
# R_386_32) or a branch (R_386_PC16, R_386_PC32), must resolve its symbol
# there. What counts is the symbol, not the address the field ends up with:
# the compiler folds offsets into a reference (`__bss_end + 15`, rounded to
# paragraphs), which may point past the end by design. Where the image holds
# something else at a site than the ELF does (a linker that resolved the
# reference elsewhere), the symbol moves by as much. A failed check removes
# the image, so that nothing runs or ships a program that failed it.

cmake_minimum_required(VERSION 3.25)

function(fail message)
    file(REMOVE ${IMAGE})
    message(FATAL_ERROR "${message}")
endfunction()

function(readelf what out)
    execute_process(COMMAND ${READELF} ${what} -W ${ELF}
        OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        fail("${READELF} ${what} ${ELF}: ${errors}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The allocated sections: where the program starts and ends in memory, and
# where each one's bytes are in the ELF.
readelf(-S section_lines)
set(start "")
set(end 0)
set(file_end 0)
set(allocated "")
foreach(line IN LISTS section_lines)
    if(NOT line MATCHES "^ *\\[ *[0-9]+\\] ([^ ]+) +([A-Z_]+) +([0-9a-f]+) +([0-9a-f]+) +([0-9a-f]+) +[0-9a-f]+ +([A-Za-z]*) +[0-9]+ +[0-9]+ +[0-9]+$")
        continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})
    math(EXPR address "0x${CMAKE_MATCH_3}")
    math(EXPR offset "0x${CMAKE_MATCH_4}")
    math(EXPR section_end "0x${CMAKE_MATCH_3} + 0x${CMAKE_MATCH_5}")
    if(NOT CMAKE_MATCH_6 MATCHES "A")
        continue()
    endif()
    list(APPEND allocated ${name})
    set(address_of${name} ${address})
    set(offset_of${name} ${offset})
    if(start STREQUAL "" OR address LESS start)
        set(start ${address})
    endif()
    if(section_end GREATER end)
        set(end ${section_end})
    endif()
    if(NOT type STREQUAL "NOBITS" AND section_end GREATER file_end)
        set(file_end ${section_end})
    endif()
endforeach()
if(start STREQUAL "")
    fail("${ELF}: no allocated sections")
endif()

file(SIZE ${IMAGE} image_size)
math(EXPR expected_size "${file_end} - ${start}")
if(NOT image_size EQUAL expected_size)
    fail("${IMAGE} is ${image_size} bytes, not the ${expected_size} of ${ELF}'s sections")
endif()

# The `width`-byte field at byte `at` of `file`, little-endian as the x86
# stores it.
function(field_value file at width out)
    file(READ ${file} digits OFFSET ${at} LIMIT ${width} HEX)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" digits "${digits}")
    string(REGEX REPLACE "^(..)(..)$" "\\2\\1" digits "${digits}")
    math(EXPR value "0x${digits}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

readelf(-r relocation_lines)
set(section "")
set(checked 0)
set(outside "")
foreach(line IN LISTS relocation_lines)
    if(line MATCHES "^Relocation section '\\.rel(\\.[^']+)'")
        set(section ${CMAKE_MATCH_1})
        if(NOT section IN_LIST allocated)
            set(section "")
        endif()
        continue()
    endif()
    if(section STREQUAL "" OR NOT line MATCHES "^([0-9a-f]+) +[0-9a-f]+ +(R_386_[A-Z0-9_]+) +([0-9a-f]+) *(.*)$")
        continue()
    endif()
    math(EXPR site "0x${CMAKE_MATCH_1}")
    set(type ${CMAKE_MATCH_2})
    math(EXPR symbol_value "0x${CMAKE_MATCH_3}")
    set(symbol "${CMAKE_MATCH_4}")
    if(type MATCHES "^R_386_(PC)?16$")
        set(width 2)
        set(mask 0xFFFF)
    elseif(type MATCHES "^R_386_(PC)?32$")
        set(width 4)
        set(mask 0xFFFFFFFF)
    else()
        # A kind of reference this check cannot follow is not let through.
        math(EXPR site_hex "${site}" OUTPUT_FORMAT HEXADECIMAL)
        fail("${ELF}: ${type} at ${site_hex} to ${symbol}: not a kind of reference this check knows")
    endif()
    math(EXPR in_elf "${site} - ${address_of${section}} + ${offset_of${section}}")
    math(EXPR in_image "${site} - ${start}")
    field_value(${ELF} ${in_elf} ${width} elf_field)
    field_value(${IMAGE} ${in_image} ${width} image_field)
    math(EXPR target "(${symbol_value} + ${image_field} - ${elf_field}) & ${mask}")
    math(EXPR checked "${checked} + 1")
    if(target LESS start OR target GREATER end)
        math(EXPR site_hex "${site}" OUTPUT_FORMAT HEXADECIMAL)
        math(EXPR target_hex "${target}" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND outside "\n  ${site_hex}: ${type} to ${symbol} at ${target_hex}")
    endif()
endforeach()

math(EXPR start_hex "${start}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR end_hex "${end}" OUTPUT_FORMAT HEXADECIMAL)
get_filename_component(image_name ${IMAGE} NAME)
if(NOT outside STREQUAL "")
    fail("${image_name} refers outside itself (${start_hex} to ${end_hex}):${outside}")
endif()
message(STATUS "${image_name}: ${checked} references, all within ${start_hex} to ${end_hex}")
