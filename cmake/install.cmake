include(CMakePackageConfigHelpers)

# A DLL goes beside the programs, where Windows looks for it; its import
# library goes to the library folder.
install(TARGETS marvesk EXPORT marvesk-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS tilde-expand marvesk-command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES lib/glob/include/marvesk/tilde.h lib/glob/include/marvesk/tilde.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/marvesk)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES man/tilde-expand.1 man/marvesk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Every page of section 3, the one-line pages that point to another included.
file(GLOB library_pages ${PROJECT_SOURCE_DIR}/man/*.3)
install(FILES ${library_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# find_package(marvesk) gives the target marvesk::marvesk.
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/marvesk)
install(EXPORT marvesk-targets NAMESPACE marvesk:: DESTINATION ${config_dir})
configure_package_config_file(cmake/marvesk-config.cmake.in
  ${PROJECT_BINARY_DIR}/marvesk-config.cmake
  INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/marvesk-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/marvesk-config.cmake
  ${PROJECT_BINARY_DIR}/marvesk-config-version.cmake
  DESTINATION ${config_dir})

# By default marvesk.pc finds the prefix from its own place, so an installed
# tree can be moved as a whole. Distributions want the prefix written out:
# pkg-config leaves the system's own directories out of the flags only when
# they are written so.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(MARVESK_RELOCATABLE_PKG_CONFIG)
  file(RELATIVE_PATH pc_prefix /${pc_dir} /)
  string(REGEX REPLACE "/$" "" pc_prefix "\${pcfiledir}/${pc_prefix}")
else()
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
endif()
configure_file(cmake/marvesk.pc.in ${PROJECT_BINARY_DIR}/marvesk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/marvesk.pc DESTINATION ${pc_dir})
