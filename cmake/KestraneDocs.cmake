# The API reference (target `docs`, with Doxygen) and the programs' man pages
# (generated from their --help text with help2man), each when the tool is
# installed. Neither is made for a cross build, whose programs cannot run here.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DOXYGEN_PROJECT_NAME "Kestrane")
  set(DOXYGEN_PROJECT_NUMBER "${PROJECT_VERSION}")
  set(DOXYGEN_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/docs")
  set(DOXYGEN_GENERATE_HTML YES)
  set(DOXYGEN_GENERATE_LATEX NO)
  set(DOXYGEN_HAVE_DOT NO)
  set(DOXYGEN_QUIET YES)
  set(DOXYGEN_EXTRACT_ALL NO)
  set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
  set(DOXYGEN_WARN_AS_ERROR YES)
  set(DOXYGEN_STRIP_FROM_PATH "${PROJECT_SOURCE_DIR}")
  set(DOXYGEN_STRIP_FROM_INC_PATH "${PROJECT_SOURCE_DIR}")
  set(DOXYGEN_EXCLUDE_SYMBOLS "detail" "*::detail::*")
  set(DOXYGEN_USE_MDFILE_AS_MAINPAGE "${PROJECT_SOURCE_DIR}/docs/mainpage.md")
  doxygen_add_docs(docs "${PROJECT_SOURCE_DIR}/docs/mainpage.md" ${KESTRANE_PUBLIC_HEADERS}
    COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html")
endif()

find_program(HELP2MAN help2man)
if(HELP2MAN AND KESTRANE_BUILD_TOOLS)
  set(man_pages)
  set(kestrane_summary "codes of the TKestrane component from the command line")
  set(kestrane-designer_summary "a command-line form designer for the Kestrane package")
  set(kestrane-designer-gui_summary "the visual form designer for the Kestrane package")
  set(programs kestrane kestrane-designer)
  if(TARGET kestrane-designer-gui)
    list(APPEND programs kestrane-designer-gui)
  endif()
  foreach(program IN LISTS programs)
    set(page "${PROJECT_BINARY_DIR}/man/${program}.1")
    add_custom_command(OUTPUT "${page}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DHELP2MAN=${HELP2MAN} -DOUTPUT=${page}
              "-DSUMMARY=${${program}_summary}"
              -P "${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake"
      DEPENDS ${program} "${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake"
      COMMENT "Man page ${program}.1")
    list(APPEND man_pages "${page}")
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
