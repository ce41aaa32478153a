# What is installed beside the programs, and the packages made of it.
#
#  - The manual pages, compressed (kivro-short's page is kivro's), the README,
#    the copyright notice and the change log, in a full install.
#  - The DOS programs and KIVRO.TXT, as the component "dos", left out of a
#    full install (they do not run on the host).
#  - CPack: `cpack -G DEB` makes the Debian package of a full install,
#    `cpack -G ZIP` the ZIP of the DOS component (packaging/generator_options.cmake).

find_program(KIVRO_GZIP gzip REQUIRED)

set(KIVRO_MAINTAINER "The Kivro developers <developers@kivro.invalid>")

# --- manual pages and documentation ------------------------------------------

set(man_dir ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_dir})
file(WRITE ${man_dir}/kivro-short.1 ".so man1/kivro.1\n")
set(man_pages)
foreach(page ${PROJECT_SOURCE_DIR}/app/kivro.1 ${PROJECT_SOURCE_DIR}/board/tool/kivro-board.1 ${man_dir}/kivro-short.1)
    get_filename_component(name ${page} NAME)
    # -n: no name or time stamp inside, so that the same page packs the same.
    add_custom_command(OUTPUT ${man_dir}/${name}.gz
        COMMAND ${KIVRO_GZIP} -9 -n -c ${page} > ${man_dir}/${name}.gz
        DEPENDS ${page}
        VERBATIM)
    list(APPEND man_pages ${man_dir}/${name}.gz)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND ${KIVRO_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
    VERBATIM)
add_custom_target(kivro-docs ALL DEPENDS ${man_pages} ${PROJECT_BINARY_DIR}/doc/changelog.gz)

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- the DOS programs -------------------------------------------------------

if(KIVRO_DOS)
    install(FILES $<TARGET_FILE:kivro-dos> $<TARGET_FILE:kivro-short-dos> ${KIVRO_DOS_MANUAL}
        DESTINATION . COMPONENT dos EXCLUDE_FROM_ALL)
endif()

# --- CPack ------------------------------------------------------------------

set(CPACK_PACKAGE_NAME kivro)
set(CPACK_PACKAGE_VENDOR "The Kivro developers")
set(CPACK_PACKAGE_CONTACT "${KIVRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download files to a target board over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "Kivro sends an Intel HEX file to a target board's loader, or types a BASIC
program to its interpreter line by line, over an RS-232 serial line (a
serial port, a USB adapter, or a terminal server over TCP). It checks that
the board answers before and after the transfer, shows what the board
sends, and on a terminal a progress line.
.
kivro and kivro-short differ only in the pauses of a BASIC download.
kivro-board plays the board at the far end of a line, for trying Kivro
without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/generator_options.cmake)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
