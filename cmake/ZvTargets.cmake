# Precompiled headers for the test programs: the outside headers that most
# tests include (GoogleTest, the standard library, Qt Widgets and Qt Test for
# the window tests), parsed once instead of once per test source (measured in
# bench/README.md, "Build time"; the window libraries gained nothing from
# one). Only headers from outside the project go in, so editing the
# project's own headers rebuilds what it did before. A source still includes
# what it uses: the same sources build without these headers
# (-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON).
set(ZV_PCH_STD <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <vector>)
set(ZV_PCH_TEST ${ZV_PCH_STD} <atomic> <filesystem> <fstream> <sstream> <thread> <gtest/gtest.h>)
set(ZV_PCH_QT ${ZV_PCH_STD} <QApplication> <QButtonGroup> <QCheckBox> <QComboBox> <QDialog>
    <QFileDialog> <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel>
    <QLineEdit> <QListWidget> <QMenu> <QPainter> <QPointer> <QPushButton> <QRadioButton>
    <QSpinBox> <QStackedWidget> <QString> <QStyle> <QTimer> <QToolButton> <QTreeView>
    <QVBoxLayout> <QWidget>)

# zv_precompile(<target> <owner> [<libs>...] HEADERS <headers...>): <target>
# uses the precompiled header of <owner>, an object library made by the
# first call, compiled with the flags and definitions of <libs> and the
# current folder's, as the targets that share it are: a precompiled header
# is only used where they match. Its own target, so that a source waits for
# the header only, not for some other target's link.
function(zv_precompile target owner)
  if(NOT TARGET ${owner})
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HEADERS")
    set(stub ${CMAKE_BINARY_DIR}/stubs/${owner}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// makes the precompiled header only\n")
    add_library(${owner} OBJECT ${stub})
    target_link_libraries(${owner} PRIVATE ${arg_UNPARSED_ARGUMENTS})
    target_precompile_headers(${owner} PRIVATE ${arg_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# zv_add_layer(<target> <folder> <deps...>): a static library of every .cpp
# below <folder> (sub-folders named "ui" excluded: they hold Qt code).
function(zv_add_layer target folder)
  # Judged below the folder only: a checkout whose own path holds a "ui"
  # folder keeps its sources.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  list(FILTER srcs EXCLUDE REGEX "(^|/)ui/")
  list(FILTER srcs EXCLUDE REGEX "(^|/)main\\.cpp$")
  list(TRANSFORM srcs PREPEND ${CMAKE_SOURCE_DIR}/${folder}/)
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${target}.cpp)
    file(WRITE ${stub} "// ${folder} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

# Test code carries line tables only (-g1: enough for a backtrace, far
# smaller than full debug information), and the test programs' debug sections
# are stored compressed: together they halve the build folder. Test code is
# optimised lightly (-Og): it compiles in about two thirds of the time of
# -O2, and what it tests, the program's own code, keeps the build's
# optimisation. Warnings in test code do not stop the build: -Og gives false
# ones that the program's optimised code never sees.
function(zv_test_build_options target)
  target_compile_options(${target} PRIVATE -g1 -Og)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  target_link_options(${target} PRIVATE -Wl,--compress-debug-sections=zlib)
endfunction()

# The helpers shared by all tests, compiled once.
function(zv_add_test_support)
  add_library(zv_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestSupport.cpp)
  zv_test_build_options(zv_test_support)
  target_include_directories(zv_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(zv_test_support PUBLIC zv_core GTest::gtest GTest::gmock)
  # The build's own catalog step, which the translation tests run on
  # catalogs of their own, and cmake for installing the build.
  target_compile_definitions(zv_test_support PUBLIC ZV_CMAKE_COMMAND="${CMAKE_COMMAND}")
  target_compile_definitions(zv_test_support PRIVATE
    ZV_CATALOG_SCRIPT="${CMAKE_SOURCE_DIR}/cmake/ZvCatalogs.cmake")

  # What the test programs share is prepared by the set-up tests of one
  # CTest fixture, zv_test_env, which every test requires: they run before
  # the first test (also under ctest -R), the clean-up after the last.
  #
  # vsftpd is unpacked into the build folder and logs in with one account,
  # made before the first test that needs it and removed after the last one
  # (tools/test-vsftpd.sh). The name is fixed per build folder, so test runs
  # in two build folders do not remove each other's account.
  string(SHA1 build_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_hash}" 0 8 build_hash)
  set(vsftpd_account "zvftp${build_hash}")
  target_compile_definitions(zv_test_support PUBLIC
    ZV_VSFTPD_BIN="${CMAKE_BINARY_DIR}/test-tools/vsftpd"
    ZV_VSFTPD_ACCOUNT="${vsftpd_account}")
  add_test(NAME zv_setup_vsftpd
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/test-vsftpd.sh setup ${CMAKE_BINARY_DIR} ${vsftpd_account})
  add_test(NAME zv_cleanup_vsftpd
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/test-vsftpd.sh cleanup ${CMAKE_BINARY_DIR} ${vsftpd_account})
  set_tests_properties(zv_setup_vsftpd PROPERTIES FIXTURES_SETUP zv_test_env TIMEOUT 300)
  set_tests_properties(zv_cleanup_vsftpd PROPERTIES FIXTURES_CLEANUP zv_test_env)

  # The named locales the tests switch to, compiled once per build folder
  # before the first test instead of in every test process.
  set(locale_dir "${CMAKE_BINARY_DIR}/test-locales")
  target_compile_definitions(zv_test_support PUBLIC ZV_TEST_LOCALE_DIR="${locale_dir}")
  add_test(NAME zv_setup_locales
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/test-locales.sh ${locale_dir} de_DE.UTF-8 en_US.UTF-8 fr_FR.UTF-8)
  set_tests_properties(zv_setup_locales PROPERTIES FIXTURES_SETUP zv_test_env TIMEOUT 300)
endfunction()

# The account state of every test that does not name one of its own (the
# key of the program's own names is made there on first use): in the build
# folder, never in the home of whoever runs the tests.
set(ZV_TEST_STATE "XDG_STATE_HOME=set:${CMAKE_BINARY_DIR}/test-state")

# zv_add_tests(<folder> <libs...>): one GoogleTest executable for every
# *_test.cpp below tests/<folder>, named after the folder. CTest still lists
# and runs every test case as its own process, so cases run in parallel and
# one crash stays one failure; one program per folder keeps the link work and
# the build folder small.
function(zv_add_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  set(exe test_${prefix})
  add_executable(${exe} ${tests})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  zv_test_build_options(${exe})
  # An executable's sources are compiled as position-independent executable
  # code, which its precompiled header must match.
  if(NOT TARGET zv_pch_tests)
    zv_precompile(${exe} zv_pch_tests GTest::gtest HEADERS ${ZV_PCH_TEST})
    set_target_properties(zv_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(zv_pch_tests PRIVATE -fPIE)
    zv_test_build_options(zv_pch_tests)
  else()
    zv_precompile(${exe} zv_pch_tests)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARGN} zv_test_support GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            ZV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                            ZV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # A test named <Something>Helper.Main is the entry of a child process that
  # other tests start from the same program; it is no test of its own and
  # stays out of CTest's list.
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 TEST_FILTER "-*Helper.Main"
                       PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED zv_test_env
                                  ENVIRONMENT_MODIFICATION "${ZV_TEST_STATE}")
endfunction()

# zv_add_ui(<target> <folder> <deps...>): a static library of the Qt code in
# <folder>: its .cpp files and its Designer forms (.ui), with moc and uic run
# by CMake (AUTOMOC, AUTOUIC).
function(zv_add_ui target folder)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h
       ${CMAKE_SOURCE_DIR}/${folder}/*.ui)
  add_library(${target} STATIC ${srcs})
  # The sources as dependencies of moc's step: its own dependency file lists
  # only the headers it already knew, so a new dialog's header would not be
  # run through moc in a build folder that existed before it.
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTOGEN_TARGET_DEPENDS "${srcs}")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC Qt6::Widgets ${ARGN})
endfunction()

# zv_add_ui_tests(<folder> <libs...>): zv_add_tests for windows and dialogs.
# The test program's main (tests/support/UiTestMain.cpp) makes the
# application on Qt's offscreen platform, so the tests need no display and
# show nothing; Qt Test's input functions drive the widgets.
function(zv_add_ui_tests folder)
  if(NOT TARGET zv_ui_test_support)
    add_library(zv_ui_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/UiTestMain.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/support/UiTestSupport.cpp)
    zv_test_build_options(zv_ui_test_support)
    set_target_properties(zv_ui_test_support PROPERTIES AUTOMOC ON)
    target_link_libraries(zv_ui_test_support PUBLIC zv_ui_common zv_test_support Qt6::Test GTest::gtest)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  set(exe test_${prefix})
  add_executable(${exe} ${tests})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC ON)
  zv_test_build_options(${exe})
  if(NOT TARGET zv_pch_ui_tests)
    zv_precompile(${exe} zv_pch_ui_tests Qt6::Widgets Qt6::PrintSupport Qt6::Test GTest::gtest
                  HEADERS ${ZV_PCH_QT} ${ZV_PCH_TEST} <QTest>)
    zv_test_build_options(zv_pch_ui_tests)
  else()
    zv_precompile(${exe} zv_pch_ui_tests)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARGN} zv_ui_test_support)
  target_compile_definitions(${exe} PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            ZV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                            ZV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 TEST_FILTER "-*Helper.Main"
                       PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED zv_test_env
                                  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  ENVIRONMENT_MODIFICATION "${ZV_TEST_STATE}")
endfunction()
