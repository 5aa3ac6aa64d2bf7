# What a Debian package must carry besides the programs.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP} ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
# Documents over 4 kB go compressed, as Debian's packages have them.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/README.md.gz
  COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP} ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_BINARY_DIR}/README.md.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(package_documents ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/README.md.gz)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
              ${PROJECT_BINARY_DIR}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample board, and the two ways to trim a board every night (cron, or a
# systemd timer with its service): examples to copy, never enabled here.
install(FILES examples/board/DOWNLOAD.TXT examples/board/EXTRA.LST examples/board/PATHLIST.IDX
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/board)
install(FILES packaging/examples/vastor.cron packaging/examples/vastor.service
              packaging/examples/vastor.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/completions/vastor packaging/completions/vastor-index
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian name of the machine the programs are built for; a cross build's
# toolchain file sets it.
if(NOT VASTOR_PACKAGE_ARCH)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(arch amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(arch arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(arch armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(arch i386)
  else()
    set(arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(VASTOR_PACKAGE_ARCH ${arch} CACHE STRING "The Debian architecture of the packages")
endif()

# cpack -G DEB in the build folder: the dependencies come from the binaries
# (dpkg-shlibdeps), not from a hand-written list.
set(CPACK_PACKAGE_NAME vastor)
set(CPACK_PACKAGE_VENDOR "the Vastor developers")
# A placeholder address until the project has one.
set(CPACK_PACKAGE_CONTACT "Vastor developers (placeholder address) <vastor@example.org>")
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
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VASTOR_PACKAGE_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
