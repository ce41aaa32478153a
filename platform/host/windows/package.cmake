# The Windows programs' ZIP: kivro.exe, kivro-short.exe and a plain-text
# manual, all at the top of the archive (cpack -G ZIP in the windows build).
configure_file(${CMAKE_CURRENT_LIST_DIR}/kivro.txt ${PROJECT_BINARY_DIR}/kivro.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/kivro.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kivro)
set(CPACK_PACKAGE_VENDOR "The Kivro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Downloads Intel HEX files and BASIC programs to a board over a COM port")
set(CPACK_PACKAGE_FILE_NAME kivro-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
