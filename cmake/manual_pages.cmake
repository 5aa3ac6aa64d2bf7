# The manual pages: scdoc sources under man/, roff and its gzip form made in
# the build, the compressed pages installed as Debian has them.
option(VASTOR_MAN_PAGES "Build the manual pages from their scdoc sources (needs scdoc)" ON)
if(VASTOR_MAN_PAGES)
  find_program(SCDOC scdoc)
  if(NOT SCDOC)
    message(FATAL_ERROR "scdoc builds the manual pages: apt-get install scdoc, "
                        "or configure with -DVASTOR_MAN_PAGES=OFF")
  endif()
  set(man_pages)
  foreach(page vastor.1 vastor-index.1)
    # The footers name the version: the sources say @PROJECT_VERSION@.
    set(source ${PROJECT_BINARY_DIR}/man/${page}.scd)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.scd ${source} @ONLY)
    set(roff ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${roff} ${roff}.gz
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${source} ${roff}
      COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$1.gz\"" ${GZIP} ${roff}
      DEPENDS ${source}
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND man_pages ${roff}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
