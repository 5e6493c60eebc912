# What `cmake --install` puts in place, and the Debian packages that CPack makes of it.
#
# Two components, packaged apart:
#   runtime  the console (bin/clocktst), its man page, its bash completion, the debugger's
#            extension when the build has one, the copyright file: package "clocktst";
#   dev      the static libraries, their public headers under include/clocktst/ (keeping their
#            folders: include/clocktst/kernel/clockint.h), the CMake package and the pkg-config
#            file: package "clocktst-dev".
# Those who install the console with apt get no compiler-side dependencies (libncurses-dev,
# pkg-config), and those who build on the kernel get the libraries without the console.
#
# The libraries are static only: a program holds the task records (TASK_STRUCT, with its stack
# area) in its own memory, so the records' layout is part of the interface and no shared-library
# ABI is promised; a program is rebuilt against each new version.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CLOCKTST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/clocktst)
set(CLOCKTST_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/clocktst)

# ---- the libraries and their headers --------------------------------------------------------

# Installed names of the project's own: generic names such as libtools.a would clash in lib/.
set_target_properties(clockint PROPERTIES EXPORT_NAME kernel OUTPUT_NAME clocktst_kernel)
set_target_properties(tools PROPERTIES EXPORT_NAME toolkit OUTPUT_NAME clocktst_toolkit)
set_target_properties(machine PROPERTIES EXPORT_NAME machine_core OUTPUT_NAME clocktst_machine)
set_target_properties(machine_frontend PROPERTIES
  EXPORT_NAME frontend OUTPUT_NAME clocktst_frontend)
# The headers are C++20, as the libraries are built.
foreach(library clockint tools machine machine_frontend)
  target_compile_features(${library} PUBLIC cxx_std_20)
endforeach()

# A build with link-time optimisation (the release preset) writes only gcc's intermediate code
# into the objects: its archives link only with the very same gcc. The package preset builds
# without it, so that the installed libraries hold machine code for any compiler.

# clocktst::machine: the PC model with its host runner and front end, what a program written
# for the PC links to become a host executable.
add_library(clocktst_machine INTERFACE)
target_link_libraries(clocktst_machine INTERFACE machine_frontend machine)
set_target_properties(clocktst_machine PROPERTIES EXPORT_NAME machine)

install(TARGETS clockint tools machine machine_frontend clocktst_machine
  EXPORT clocktstTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CLOCKTST_INCLUDE_DIR} COMPONENT dev
  INCLUDES DESTINATION ${CLOCKTST_INCLUDE_DIR})
install(EXPORT clocktstTargets NAMESPACE clocktst:: DESTINATION ${CLOCKTST_CMAKE_DIR}
  COMPONENT dev)

# What the front end links besides ncursesw: zlib (picture snaps) where the build found it.
get_target_property(frontend_links machine_frontend LINK_LIBRARIES)
if("ZLIB::ZLIB" IN_LIST frontend_links)
  set(CLOCKTST_NEEDS_ZLIB ON)
  set(CLOCKTST_PC_REQUIRES "ncursesw zlib")
else()
  set(CLOCKTST_NEEDS_ZLIB OFF)
  set(CLOCKTST_PC_REQUIRES "ncursesw")
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/clocktstConfig.cmake.in
  ${PROJECT_BINARY_DIR}/clocktstConfig.cmake INSTALL_DESTINATION ${CLOCKTST_CMAKE_DIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/clocktstConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/clocktstConfig.cmake
  ${PROJECT_BINARY_DIR}/clocktstConfigVersion.cmake
  DESTINATION ${CLOCKTST_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds its prefix from where it lies: ${pcfiledir} and as many ".." as
# the library folder has parts, plus one for pkgconfig/.
set(CLOCKTST_PC_TO_PREFIX ..)
string(REPLACE "/" ";" libdir_parts "${CMAKE_INSTALL_LIBDIR}")
foreach(part IN LISTS libdir_parts)
  string(APPEND CLOCKTST_PC_TO_PREFIX "/..")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/clocktst.pc.in ${PROJECT_BINARY_DIR}/clocktst.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/clocktst.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# ---- the console ----------------------------------------------------------------------------

install(TARGETS clocktst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The man page, with the version filled in, compressed as Debian keeps man pages.
configure_file(${PROJECT_SOURCE_DIR}/packaging/clocktst.1.in ${PROJECT_BINARY_DIR}/clocktst.1
  @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/clocktst.1.gz
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/clocktst.1 > ${PROJECT_BINARY_DIR}/clocktst.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/clocktst.1
  COMMENT "Compressing the man page")
add_custom_target(clocktst_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/clocktst.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/clocktst.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT runtime)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/clocktst.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME clocktst
  COMPONENT runtime)

# The debugger's extension, where the build puts one beside the program (and nothing, not even
# an empty folder, where it does not). gdb loads it from its own data folder under the
# program's full path: /usr/share/gdb/auto-load/usr/bin/clocktst-gdb.py. The program keeps its
# symbols and debugging information, which the extension reads the task table by.
set(gdb_extension $<TARGET_FILE_DIR:clocktst>/clocktst-gdb.py)
set(gdb_auto_load_dir ${CMAKE_INSTALL_DATADIR}/gdb/auto-load${CMAKE_INSTALL_FULL_BINDIR})
install(CODE "
  if(EXISTS \"${gdb_extension}\")
    file(INSTALL \"${gdb_extension}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${gdb_auto_load_dir}\")
  endif()" COMPONENT runtime)

# The copyright file of each package: who holds the copyright and the licence, from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "clocktst: a preemptive task kernel, its screen toolkit and its test console, on a hosted\n"
  "model of the PC.\n\n"
  "Files: *\nCopyright: 2026 the clocktst authors\nLicense: MIT\n\n${license_text}")
install(FILES ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/clocktst COMPONENT runtime)
install(FILES ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/clocktst-dev COMPONENT dev)

# ---- the Debian packages (make package) -----------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clocktst)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "clocktst maintainers <maintainers@clocktst.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # clocktst_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME clocktst)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "test console of a preemptive task kernel on a hosted PC
clocktst is a full-screen program, driven by single keys, that starts, kills,
suspends, resumes and inspects the tasks of a preemptive multitasking kernel
for a single-tasking PC and shows its timer counters. Kernel, screen toolkit
and console run on a model of the PC written for Linux: the timer interrupt,
the interrupt controller, the keyboard controller, 80 x 25 colour text video
and the BIOS and DOS services the program uses. The screen is drawn in the
terminal; a headless mode with scripted keys and screen snapshots serves
tests.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME clocktst-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libncurses-dev, pkg-config | pkgconf")
if(CLOCKTST_NEEDS_ZLIB)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", zlib1g-dev")
endif()
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "preemptive task kernel and hosted PC model - static libraries and headers
The task kernel of clocktst runs up to 32 functions of one program as tasks,
preempted by the timer interrupt and switched round-robin by time slices, and
never switches while DOS, the video or disk BIOS or the program's semaphore is
busy. This package holds the kernel, the screen toolkit and the hosted model
of the PC with its terminal front end as static libraries, their headers, a
CMake package (find_package(clocktst): clocktst::kernel, clocktst::toolkit,
clocktst::machine) and a pkg-config file. The libraries are static: the task
records are part of the interface, so no shared-library ABI is promised.")

include(CPack)
