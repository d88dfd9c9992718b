# Install rules and the Debian package.
#
#   bin/tabimport                          the program
#   <libdir>/tabimport/                    the filter module and the host
#                                          libraries (private: no other
#                                          program links them)
#   share/doc/tabimport/                   README, docs/, examples/
#   share/man/man1/tabimport.1             the manual page
#   <bash-completion dir>/tabimport        the bash completion
#
# Every run path is relative to $ORIGIN, so the installed tree works
# wherever it is put; the program finds the module through the same
# relative directory (TABIMPORT_MODULE_DIR).
include(GNUInstallDirs)

set(TABIMPORT_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tabimport)
file(RELATIVE_PATH TABIMPORT_MODULE_DIR /${CMAKE_INSTALL_BINDIR} /${TABIMPORT_PRIVATE_LIBDIR})

set_target_properties(tabimport PROPERTIES INSTALL_RPATH "$ORIGIN/${TABIMPORT_MODULE_DIR}")
set_target_properties(tabfilter hcore hcorews PROPERTIES INSTALL_RPATH "$ORIGIN")
target_compile_definitions(tabimport_cli PRIVATE TABIMPORT_MODULE_DIR="${TABIMPORT_MODULE_DIR}")

install(TARGETS tabimport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tabfilter hcore hcorews LIBRARY DESTINATION ${TABIMPORT_PRIVATE_LIBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
configure_file(${PROJECT_SOURCE_DIR}/dist/tabimport.1.in ${PROJECT_BINARY_DIR}/tabimport.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tabimport.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions on demand from its completionsdir;
# install under the same path relative to the prefix (so --prefix and
# DESTDIR work), or the usual one when bash-completion is not installed.
set(TABIMPORT_COMPLETIONSDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(BASH_COMPLETION_DIR bash-completion completionsdir)
  pkg_get_variable(BASH_COMPLETION_PREFIX bash-completion prefix)
  if(BASH_COMPLETION_DIR AND BASH_COMPLETION_PREFIX
     AND BASH_COMPLETION_DIR MATCHES "^${BASH_COMPLETION_PREFIX}/(.+)$")
    set(TABIMPORT_COMPLETIONSDIR ${CMAKE_MATCH_1})
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/dist/tabimport.bash DESTINATION ${TABIMPORT_COMPLETIONSDIR}
        RENAME tabimport)

# cpack -G DEB in the build directory: the runtime dependencies come from
# dpkg-shlibdeps, which finds the private libraries in the package through
# their $ORIGIN run paths.
set(CPACK_PACKAGE_NAME tabimport)
set(CPACK_PACKAGE_VENDOR "tabimport developers")
set(CPACK_PACKAGE_CONTACT "tabimport developers <tabimport@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import column-aligned text files into a document database")
set(CPACK_PACKAGE_DESCRIPTION
    "tabimport turns column-aligned text (paginated report printouts, fixed-width\n"
    "or delimited exports, in legacy code pages too) into documents of an SQLite\n"
    "document database, cutting each data line into typed fields by a column\n"
    "layout. It includes the import filter module and the host libraries it runs on.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, sqlite3")
include(CPack)
