# Run by the tarball target (cmake -P) with BUILD, SOURCE, NAME and TAR set:
# a stripped install into a scratch folder, then one archive of it whose
# members belong to root and come in name order.
set(stage ${BUILD}/tarball-stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${stage}/${NAME} --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${SOURCE}/README.md ${SOURCE}/LICENSE DESTINATION ${stage}/${NAME})
execute_process(COMMAND ${TAR} --sort=name --owner=0 --group=0 --numeric-owner
                        -czf ${BUILD}/${NAME}.tar.gz -C ${stage} ${NAME}
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
message(STATUS "${BUILD}/${NAME}.tar.gz")
