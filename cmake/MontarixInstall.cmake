include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/montarix)
install(TARGETS montarix LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(lib ostrel quendra)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/montarix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/montarix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/montarix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/montarixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/montarixConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/montarix)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/montarixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/montarixConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/montarixConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/montarix)
