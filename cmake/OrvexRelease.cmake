# The release: one version for the three programs, their version resources,
# manifests and linker hardening, the install tree, the ZIP package and what
# the Windows Installer package is made with (cmake/msi/).
#
# The version lives in connection/version.h, which orvex's browser reply
# includes too; it is read from there, so the two can never differ.
set(ORVEX_VERSION_HEADER ${CMAKE_SOURCE_DIR}/connection/version.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVEX_VERSION_HEADER})
file(STRINGS ${ORVEX_VERSION_HEADER} version_lines REGEX "^#define ORVEX_VERSION_[A-Z]+ [0-9]+$")
set(ORVEX_VERSION)
foreach(part MAJOR MINOR PATCH BUILD)
  if(NOT version_lines MATCHES "ORVEX_VERSION_${part} ([0-9]+)")
    message(FATAL_ERROR "ORVEX_VERSION_${part} is missing from ${ORVEX_VERSION_HEADER}")
  endif()
  list(APPEND ORVEX_VERSION ${CMAKE_MATCH_1})
endforeach()
list(JOIN ORVEX_VERSION "." ORVEX_VERSION)

set(ORVEX_RESOURCE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/resources)

# orvex_program(<target> DESCRIPTION <text> [DIALOGS])
# Makes <target> one of the shipped programs: version information (from
# version.h, with <text> as its FileDescription) and an application manifest
# (asInvoker, supported Windows versions; DIALOGS adds common controls 6 and
# system DPI awareness for a program that shows dialogs), and an install rule
# to the top of the install tree.
function(orvex_program target)
  cmake_parse_arguments(P "DIALOGS" "DESCRIPTION" "" ${ARGN})
  if(NOT P_DESCRIPTION)
    message(FATAL_ERROR "orvex_program(${target}): DESCRIPTION is required")
  endif()
  set(ORVEX_PROGRAM_NAME ${target})
  set(ORVEX_PROGRAM_FILE ${target}.exe)
  set(ORVEX_PROGRAM_DESCRIPTION "${P_DESCRIPTION}")
  set(ORVEX_PROGRAM_MANIFEST_DIALOGS "")
  if(P_DIALOGS)
    file(READ ${ORVEX_RESOURCE_TEMPLATES}/dialogs.manifest-part ORVEX_PROGRAM_MANIFEST_DIALOGS)
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(ORVEX_PROGRAM_MANIFEST ${out}/${target}.exe.manifest)
  configure_file(${ORVEX_RESOURCE_TEMPLATES}/program.manifest.in ${ORVEX_PROGRAM_MANIFEST} @ONLY)
  configure_file(${ORVEX_RESOURCE_TEMPLATES}/program.rc.in ${out}/${target}.rc @ONLY)
  # windres reports no dependencies: the script is rebuilt when either changes.
  set_source_files_properties(${out}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${ORVEX_PROGRAM_MANIFEST};${ORVEX_VERSION_HEADER}")
  target_sources(${target} PRIVATE ${out}/${target}.rc)
  # Address space layout randomisation, no execution from data pages, and
  # no compatibility shims on a session host (the programs run in remote
  # sessions too): what the platform's own programs declare.
  target_link_options(${target} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
  install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/OrvexNativeHost.cmake)

set(ORVEX_NATIVE_HOST_NAME "" CACHE STRING
  "Name of the browsers' native-messaging host for orvex.exe (for example com.orvex.connection); empty: the package has none")
set(ORVEX_NATIVE_HOST_ORIGINS "" CACHE STRING
  "Extension origins that may start the native-messaging host (chrome-extension://<id>/, separated by ;)")

# The deployment guide and the pictures it shows, beside the programs, and
# the native-messaging host manifest when the build names a host; then the
# package of the install tree. Called after the programs are defined.
function(orvex_package)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/deploying.md DESTINATION docs)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/images/ DESTINATION docs/images
    FILES_MATCHING PATTERN "*.png")
  if(NOT ORVEX_NATIVE_HOST_NAME STREQUAL "")
    set(manifest ${CMAKE_BINARY_DIR}/native-host/${ORVEX_NATIVE_HOST_MANIFEST})
    orvex_native_host_manifest(${manifest} "${ORVEX_NATIVE_HOST_NAME}" "${ORVEX_NATIVE_HOST_ORIGINS}")
    install(FILES ${manifest} DESTINATION .)
  elseif(NOT ORVEX_NATIVE_HOST_ORIGINS STREQUAL "")
    message(FATAL_ERROR "ORVEX_NATIVE_HOST_ORIGINS is set but ORVEX_NATIVE_HOST_NAME is not")
  endif()

  # The Windows Installer package is made from the install tree by
  # cmake/msi/make_msi.py (scripts/package); this file tells it the version
  # and the package's name. A build with a native-messaging host is another
  # product (make_msi.py gives it a product code of its own), so its
  # packages carry the host's name too.
  set(ORVEX_PACKAGE_FILE_NAME orvex-client-${ORVEX_VERSION}-win32)
  if(NOT ORVEX_NATIVE_HOST_NAME STREQUAL "")
    string(APPEND ORVEX_PACKAGE_FILE_NAME -${ORVEX_NATIVE_HOST_NAME})
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/msi/settings.json "{
  \"version\": \"${ORVEX_VERSION}\",
  \"package\": \"${ORVEX_PACKAGE_FILE_NAME}.msi\"
}
")

  set(CPACK_PACKAGE_NAME orvex-client)
  set(CPACK_PACKAGE_VENDOR "Orvex LLC")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvex Server client programs")
  set(CPACK_PACKAGE_VERSION ${ORVEX_VERSION})
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME ${ORVEX_PACKAGE_FILE_NAME})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)
  # The archive holds the install tree itself, not a folder around it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_SOURCE_GENERATOR "")
  include(CPack)
endfunction()
