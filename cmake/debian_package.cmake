# What a Debian package must carry besides the programs.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP} ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB in the build folder: the dependencies come from the binaries
# (dpkg-shlibdeps), not from a hand-written list.
set(CPACK_PACKAGE_NAME vastor)
set(CPACK_PACKAGE_VENDOR "the Vastor developers")
set(CPACK_PACKAGE_CONTACT "Vastor developers <vastor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trims a bulletin board's download list against its file index")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "vastor recreates a DOS-era bulletin-board utility: it trims DOWNLOAD.TXT"
    "against the board's index PATHLIST.IDX, and an optional list of names,"
    "into DOWNLOAD.NEW and NOTFOUND.LST, with a progress line per index entry"
    "on an 80 by 25 text screen. vastor-index builds, checks and dumps"
    "PATHLIST.IDX.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
