# The Windows zip, vastor-VERSION-windows-x86_64.zip: both programs, README,
# LICENSE and the manual pages as text, each text with CR LF line ends, as
# a Windows editor shows them. Made in a cross build by `cmake --build .
# --target windows_zip`.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(NOT VASTOR_MAN_PAGES)
    message(STATUS "No Windows zip without the manual pages (VASTOR_MAN_PAGES is OFF)")
    return()
  endif()
  find_program(VASTOR_MAN man REQUIRED)
  set(zip_name vastor-${PROJECT_VERSION}-windows-x86_64.zip)
  add_custom_target(windows_zip
    COMMAND ${CMAKE_COMMAND}
      -DVASTOR_MAN=${VASTOR_MAN} -DSTRIP=${CMAKE_STRIP}
      -DPROGRAMS=$<TARGET_FILE:vastor>\;$<TARGET_FILE:vastor-index>
      -DSOURCE=${PROJECT_SOURCE_DIR} -DMAN_PAGES=${PROJECT_BINARY_DIR}/man
      -DSTAGE=${PROJECT_BINARY_DIR}/windows-zip -DZIP=${PROJECT_BINARY_DIR}/${zip_name}
      -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS vastor vastor-index man_pages
    COMMENT "Windows zip ${zip_name}"
    VERBATIM)
  return()
endif()

# Script mode: the staging folder made afresh, then zipped.
function(copy_as_dos_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
foreach(program ${PROGRAMS})
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${STRIP} -o ${STAGE}/${name} ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
copy_as_dos_text(${SOURCE}/README.md ${STAGE}/README.md)
copy_as_dos_text(${SOURCE}/LICENSE ${STAGE}/LICENSE.txt)
foreach(page vastor vastor-index)
  # Plain text: no bold or underline by overstriking, lines of 80 columns.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8
            ${VASTOR_MAN} --no-hyphenation --no-justification -E ascii -l ${MAN_PAGES}/${page}.1
    COMMAND col -bx
    OUTPUT_FILE ${STAGE}/${page}.man
    COMMAND_ERROR_IS_FATAL ANY)
  copy_as_dos_text(${STAGE}/${page}.man ${STAGE}/${page}.txt)
  file(REMOVE ${STAGE}/${page}.man)
endforeach()
file(REMOVE ${ZIP})
file(GLOB staged RELATIVE ${STAGE} ${STAGE}/*)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${staged}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
