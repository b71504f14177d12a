install(TARGETS marvesk tilde-expand
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES lib/glob/tilde.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/marvesk)

# marvesk.pc finds the prefix from its own place, so an installed tree can be
# moved as a whole.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /${pc_dir} /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(cmake/marvesk.pc.in ${PROJECT_BINARY_DIR}/marvesk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/marvesk.pc DESTINATION ${pc_dir})
