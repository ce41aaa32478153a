# Read by cpack for each generator: which components each package holds.
#  - DEB: the Linux programs, their manual pages and documentation (every
#    component but the DOS one, which is left out of a full install);
#  - ZIP: the DOS programs and their manual alone, at the top of the archive,
#    as DOS users unpack them.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL dos)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_ARCHIVE_DOS_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-dos")
endif()
