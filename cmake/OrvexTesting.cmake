# Test helpers: GoogleTest built from source with the same toolchain, and test
# programs run through an emulator (Wine) when the build is a cross build.
if(NOT ORVEX_BUILD_TESTS)
  return()
endif()

enable_testing()
include(GoogleTest)

set(ORVEX_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${ORVEX_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at ${ORVEX_GTEST_SOURCE_DIR}; set ORVEX_GTEST_SOURCE_DIR")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory("${ORVEX_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT CMAKE_HOST_WIN32)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()

# Wine takes a program's ANSI code page and its language (the system's texts,
# the titles of its dialogs) from LC_ALL, or from LANG where that locale is
# installed: every test program runs in one locale, whatever the machine's,
# unless it names another one, and so does every test script (give it
# ENVIRONMENT ${ORVEX_TEST_ENVIRONMENT}).
set(ORVEX_TEST_LOCALE C.UTF-8)
set(ORVEX_TEST_ENVIRONMENT LC_ALL=${ORVEX_TEST_LOCALE})

# orvex_add_gtest(<name> SOURCES ... [LIBS ...] [LOCK name] [DEPENDS targets] [TIMEOUT s]
#                 [MAIN file] [FIXTURES name] [LOCALE locale])
# One GoogleTest program; its cases are listed when CTest runs (the program
# can only be executed through the emulator). LOCK names a shared resource
# (registry keys, fixed ports) so that CTest never runs two holders at once.
# MAIN replaces GoogleTest's main with a file of the caller's; FIXTURES names
# a CTest fixture whose setup runs before these tests. LOCALE (under Wine)
# replaces ORVEX_TEST_LOCALE.
function(orvex_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;LOCK;MAIN;FIXTURES;LOCALE" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT T_LOCALE)
    set(T_LOCALE ${ORVEX_TEST_LOCALE})
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR env LC_ALL=${T_LOCALE} ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(T_MAIN)
    add_executable(${name} ${T_SOURCES} ${T_MAIN})
    target_link_libraries(${name} PRIVATE GTest::gtest ${T_LIBS})
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    PROPERTIES ${props})
endfunction()

# orvex_add_locale_gtest(<name> <locale> <orvex_add_gtest arguments>)
# A program whose cases run under the ANSI code page of a locale: Wine gives
# a process the code page of the locale in its environment (ja_JP.UTF-8 932,
# zh_CN.UTF-8 936, ko_KR.UTF-8 949, zh_TW.UTF-8 950), and the programs it
# starts inherit it. Only where the tests run under Wine.
function(orvex_add_locale_gtest name locale)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  orvex_add_gtest(${name} LOCALE ${locale} ${ARGN})
endfunction()
