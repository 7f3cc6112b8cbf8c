# Helpers that keep every area's build file down to one call.
#
# One precompiled header, compiled once and reused by every library and test
# program. It holds only standard headers, named with angle brackets, so the
# generated header holds no path of this checkout and a second clone finds
# the compiler cache's results of the first.
add_library(orvanel_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_precompile_headers(orvanel_pch PRIVATE
  <algorithm> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <set> <string> <vector>)

# orvanel_use_pch(<target>) makes <target> use that header.
function(orvanel_use_pch target)
  target_precompile_headers(${target} REUSE_FROM orvanel_pch)
endfunction()

# The test programs' own precompiled header: GoogleTest and the Qt headers
# nearly every test file includes, which cost most of a test file's compile
# time. Every test program links the same Qt modules (through
# orvanel_testsupport), since QTest's header looks at which are linked.
function(orvanel_make_test_pch)
  add_library(orvanel_pch_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(orvanel_pch_tests PRIVATE orvanel_testsupport)
  target_precompile_headers(orvanel_pch_tests PRIVATE
    <algorithm> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <set> <string> <vector>
    <gtest/gtest.h> <gmock/gmock.h>
    <QObject> <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap>
    <QVariant> <QDir> <QFile> <QFileInfo> <QDateTime> <QUrl> <QTimer>
    <QCoreApplication> <QEventLoop> <QImage> <QColor> <QPainter> <QPixmap>
    <QIcon> <QMimeData> <QApplication> <QWidget> <QAction> <QMenu>
    <QTest> <QSignalSpy>)
endfunction()

# orvanel_library(<target> [DEPS libs...]) makes a static library of the
# .cpp/.h files of the calling folder (not its subfolders). Includes are
# written from src/, as in #include "Utils/Exceptions.h".
function(orvanel_library target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  orvanel_use_pch(${target})
  orvanel_unity_library(${target})
endfunction()

# orvanel_test(<name> [STD_PCH] [TIMEOUT seconds] [DEPS libs...] [LABELS labels...])
# makes one test program of the .cpp files of the calling folder and registers
# each of its test suites with CTest, with the labels given and a limit of
# TIMEOUT seconds a suite (300 unless given). STD_PCH gives it the standard
# headers' precompiled header instead of the tests' one: for test files that
# include GLib, whose "signals" clashes with Qt's keyword.
function(orvanel_test name)
  cmake_parse_arguments(A "STD_PCH" "TIMEOUT" "DEPS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE orvanel_testsupport ${A_DEPS})
  # The test files themselves compile with -O1, in two thirds of the time
  # they take at -O2 (most of which is code generation); they run little code
  # of their own, and the libraries they test keep the build's optimisation.
  # The precompiled header built at -O2 serves them as well.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  if(A_STD_PCH)
    orvanel_use_pch(${name})
  else()
    target_precompile_headers(${name} REUSE_FROM orvanel_pch_tests)
  endif()
  if(ORVANEL_UNITY)
    orvanel_unity_batches(${name} ${sources})
  endif()
  orvanel_add_test_suites(${name} "${A_LABELS}" ${A_TIMEOUT})
endfunction()

# orvanel_unity_batches(<target> <sources...>) compiles the target's files
# in batches of ORVANEL_UNITY_BATCH_SIZE, one compiler run a batch: a file
# spends most of its compile time on the headers and templates it shares with
# the others. A batch file includes its files by their path from the top of
# the checkout, so it reads the same in every clone and a second clone finds
# it in the compiler cache. Files that need moc (Q_OBJECT in the file, an
# included .moc) or have compile options of their own compile alone; files
# that include GLib's headers (whose "signals" clashes with Qt's keyword)
# share batches only with each other. Files of one target are written so that
# they can share a batch: their file-local names differ (a helper two files
# need goes into a shared header), each file includes what it uses, and a
# "using namespace" at file scope reaches the files after it in the batch.
# Which files share a batch changes as files are added, so any two files of a
# target may meet; a build with ORVANEL_UNITY_BATCH_SIZE=1000 puts each target
# into one batch or two and so shows every clash at once.
function(orvanel_unity_batches target)
  set(plain)
  set(glib)
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.cpp$" OR NOT IS_ABSOLUTE "${src}")
      continue()
    endif()
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    get_source_file_property(noPch ${src} SKIP_PRECOMPILE_HEADERS)
    get_source_file_property(generated ${src} GENERATED)
    if(options OR noPch OR generated)
      continue()
    endif()
    file(READ ${src} text)
    if(text MATCHES "Q_OBJECT|Q_GADGET|\\.moc\"")
      continue()
    endif()
    if(text MATCHES "#include <(gio|glib|libsecret|gphoto2|libudev)")
      list(APPEND glib ${src})
    else()
      list(APPEND plain ${src})
    endif()
  endforeach()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batches)
  set(batched)
  set(batch 0)
  foreach(group plain glib)
    list(LENGTH ${group} count)
    if(count LESS 2)
      continue()
    endif()
    set(inBatch 0)
    set(content "")
    foreach(src IN LISTS ${group})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      string(APPEND content "#include \"${rel}\"\n")
      math(EXPR inBatch "${inBatch} + 1")
      if(inBatch EQUAL ORVANEL_UNITY_BATCH_SIZE)
        file(CONFIGURE OUTPUT ${folder}/batch${batch}.cpp CONTENT "${content}" @ONLY)
        list(APPEND batches ${folder}/batch${batch}.cpp)
        math(EXPR batch "${batch} + 1")
        set(inBatch 0)
        set(content "")
      endif()
    endforeach()
    if(inBatch GREATER 0)
      file(CONFIGURE OUTPUT ${folder}/batch${batch}.cpp CONTENT "${content}" @ONLY)
      list(APPEND batches ${folder}/batch${batch}.cpp)
      math(EXPR batch "${batch} + 1")
    endif()
    list(APPEND batched ${${group}})
  endforeach()
  if(NOT batches)
    return()
  endif()
  # The files stay in the target, for editors, but compile through a batch.
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${batches})
  # GCC takes the included files for headers and warns that a test derives
  # from a fixture in an unnamed namespace, which is sound in a batch.
  set_source_files_properties(${batches} PROPERTIES SKIP_AUTOGEN ON
                              COMPILE_OPTIONS -Wno-subobject-linkage)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# orvanel_unity_library(<target>) batches a library's files once its folder's
# build file has added all of them (some add files of other folders after
# orvanel_library).
function(orvanel_unity_library target)
  if(NOT ORVANEL_UNITY)
    return()
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL orvanel_unity_library_now [[${target}]])")
endfunction()

function(orvanel_unity_library_now target)
  get_target_property(sources ${target} SOURCES)
  orvanel_unity_batches(${target} ${sources})
endfunction()

# orvanel_trim_autogen() keeps moc's steps to the targets that need them; the
# top build file calls it last, when every folder has added its files. moc
# reads a target's headers and each file's header of the same name: a target
# with no Q_OBJECT, Q_GADGET or Q_NAMESPACE in any of them, nor an included
# .moc, needs no moc at all; one whose moc output is all included by its own
# .cpp files gets an empty mocs_compilation.cpp, which then compiles without
# the precompiled header (loading the tests' one alone takes seconds).
function(orvanel_trim_autogen)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        orvanel_trim_target_autogen(${target})
      endif()
    endforeach()
  endwhile()
endfunction()

function(orvanel_trim_target_autogen target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  get_target_property(binaryDir ${target} BINARY_DIR)
  set(headers)
  set(cpps)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(src "${src}" ABSOLUTE BASE_DIR ${sourceDir})
    string(FIND "${src}" "${PROJECT_BINARY_DIR}/" inBuild)
    if(inBuild EQUAL 0)
      continue() # the batches, which only include the target's own files
    endif()
    if(src MATCHES "\\.h$")
      list(APPEND headers ${src})
    elseif(src MATCHES "\\.cpp$")
      list(APPEND cpps ${src})
      string(REGEX REPLACE "\\.cpp$" ".h" sibling "${src}")
      if(EXISTS ${sibling})
        list(APPEND headers ${sibling})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  foreach(header IN LISTS headers)
    file(READ ${header} text)
    if(text MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      return()
    endif()
  endforeach()
  foreach(cpp IN LISTS cpps)
    file(READ ${cpp} text)
    if(text MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"|moc_[A-Za-z0-9_]*\\.cpp\"")
      set_source_files_properties(${binaryDir}/${target}_autogen/mocs_compilation.cpp
                                  DIRECTORY ${sourceDir}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      return()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# CTest runs each test suite of a test program in one process, one entry per
# suite (run `ctest -R <Suite>`, or the program with --gtest_filter for one
# test). The suites are listed when CTest starts, from the program as built
# (TestSuites.cmake).
set(ORVANEL_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)
function(orvanel_add_test_suites name labels timeout)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS \"$<TARGET_FILE:${name}>\")
  if(NOT EXISTS \"${base}_suites.cmake\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"${ORVANEL_TEST_SUITES_SCRIPT}\")
    include(\"${ORVANEL_TEST_SUITES_SCRIPT}\")
    orvanel_write_suites(\"$<TARGET_FILE:${name}>\" \"${CMAKE_CURRENT_BINARY_DIR}\"
                         \"${base}_suites.cmake\" ${timeout} \"${labels}\")
  endif()
  include(\"${base}_suites.cmake\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# Both programs are built into one folder, as they are installed: the crash
# handler starts Trouvant from the main program's own folder.
set(ORVANEL_PROGRAM_DIR ${PROJECT_BINARY_DIR}/bin)

# orvanel_program(<target>) puts a program into that folder.
function(orvanel_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVANEL_PROGRAM_DIR})
endfunction()

# orvanel_version_text(<var>) sets <var> to the program's version as it is
# shown: "2.00.0000" (major, two-digit minor, four-digit build).
function(orvanel_version_text out)
  set(minor "00${PROJECT_VERSION_MINOR}")
  string(LENGTH "${minor}" length)
  math(EXPR start "${length} - 2")
  string(SUBSTRING "${minor}" ${start} 2 minor)
  set(build "0000${PROJECT_VERSION_PATCH}")
  string(LENGTH "${build}" length)
  math(EXPR start "${length} - 4")
  string(SUBSTRING "${build}" ${start} 4 build)
  set(${out} "${PROJECT_VERSION_MAJOR}.${minor}.${build}" PARENT_SCOPE)
endfunction()
