# The install: the tool, the plug-in next to the host libraries (where the
# host looks for it by default), the render library, the headers of the
# binary interface, the host API and the render API under include/montarix,
# a relocatable CMake package (montarix::render, ::quendra, ::ostrel,
# ::plugin, ::interface) and montarix.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MONTARIX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/montarix)
set(MONTARIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/montarix)

install(DIRECTORY include/ DESTINATION ${MONTARIX_INSTALL_INCLUDEDIR})
# What a host program of its own needs beyond the binary interface: the
# manager, frames and picture pools libquendra exports.
install(FILES host/quendra/host_api.h host/quendra/host_export.h host/quendra/frame.h host/quendra/picture_pool.h
  DESTINATION ${MONTARIX_INSTALL_INCLUDEDIR}/quendra)

set_target_properties(montarix PROPERTIES EXPORT_NAME plugin)
set_target_properties(montarix_interface PROPERTIES EXPORT_NAME interface)
set(montarix_exported montarix montarix_interface)
foreach(lib ostrel quendra)
  if(TARGET ${lib})
    list(APPEND montarix_exported ${lib})
  endif()
endforeach()
if(TARGET montarix_render)
  set_target_properties(montarix_render PROPERTIES EXPORT_NAME render)
endif()
install(TARGETS ${montarix_exported} EXPORT montarixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${MONTARIX_INSTALL_INCLUDEDIR})
install(EXPORT montarixTargets NAMESPACE montarix:: DESTINATION ${MONTARIX_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/montarixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/montarixConfig.cmake
  INSTALL_DESTINATION ${MONTARIX_INSTALL_CMAKEDIR}
  PATH_VARS MONTARIX_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/montarixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/montarixConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/montarixConfigVersion.cmake
  DESTINATION ${MONTARIX_INSTALL_CMAKEDIR})

# montarix.pc finds the prefix from its own place, so the tree can move.
file(RELATIVE_PATH MONTARIX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" MONTARIX_PC_TO_PREFIX "${MONTARIX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/montarix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/montarix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/montarix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
