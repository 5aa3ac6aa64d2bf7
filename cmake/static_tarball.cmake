# A static build makes vastor-VERSION-linux-ARCH.tar.gz for any Linux of its
# architecture, however old its C library (cmake --build . --target tarball):
# the install tree (bin/, share/ with the manual pages, documents and
# completions) under one folder of that name, with README.md and LICENSE on
# top.
if(VASTOR_STATIC)
  find_program(TAR tar REQUIRED)
  set(tarball_name vastor-${PROJECT_VERSION}-linux-${VASTOR_PACKAGE_ARCH})
  set(tarball_targets vastor vastor-index package_documents)
  if(VASTOR_MAN_PAGES)
    list(APPEND tarball_targets man_pages)
  endif()
  add_custom_target(tarball
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DNAME=${tarball_name} -DTAR=${TAR} -P ${PROJECT_SOURCE_DIR}/cmake/make_tarball.cmake
    COMMENT "Static tarball ${tarball_name}.tar.gz"
    VERBATIM)
  add_dependencies(tarball ${tarball_targets})
endif()
