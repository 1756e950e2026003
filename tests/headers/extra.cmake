# Every header of the module and of the tests compiles on its own: one source per header that includes
# it and nothing else, through the compiler cache, so only a changed header costs a compile. Like every
# compile of ours it has Qt, the standard library and json precompiled, so what it checks is our own
# includes. A header that another header opens with is checked inside that header's compile
# (first_includes.cmake). The target is not part of the default build; the CTest test "headers_alone"
# builds it.
include(${CMAKE_CURRENT_LIST_DIR}/first_includes.cmake)
file(GLOB_RECURSE TRELK_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
# Windows' own headers compile only there.
list(FILTER TRELK_HEADERS EXCLUDE REGEX "(_win\\.h|^tests/win32/.*)$")
trelk_headers_checked_alone(${PROJECT_SOURCE_DIR} "${TRELK_HEADERS}" headers_alone)
set(header_sources "")
foreach(header IN LISTS headers_alone)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/headers_alone/${stem}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n" @ONLY)
  list(APPEND header_sources ${source})
endforeach()
add_library(header_check OBJECT EXCLUDE_FROM_ALL ${header_sources})
target_include_directories(header_check PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(header_check PRIVATE test_support Qt6::Multimedia Qt6::Qml)
set_target_properties(header_check PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF UNITY_BUILD OFF)

# Every test file compiles on its own too, not only inside its batch, where the tests before it would lend
# it what it forgot to include: one source per test file, with the name its batch gives it and its
# batch's moc output on the include path.
set(test_alone_sources "")
get_property(test_batches GLOBAL PROPERTY trelk_test_batches)
foreach(program IN LISTS test_batches)
  get_property(content GLOBAL PROPERTY trelk_test_batch_${program})
  string(REGEX MATCHALL "#define TRELK_TEST_NAME \"[^\"]+\"\n#include \"[^\"]+\"" entries "${content}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*#include \"([^\"]+)\"" "\\1" relative "${entry}")
    string(MAKE_C_IDENTIFIER "${relative}" stem)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/tests_alone/${stem}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "${entry}\n" @ONLY)
    set_source_files_properties(${source} PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR}/${program}_objects_autogen/include)
    list(APPEND test_alone_sources ${source})
  endforeach()
endforeach()
add_library(test_source_check OBJECT EXCLUDE_FROM_ALL ${test_alone_sources})
target_include_directories(test_source_check PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# What an area's extra.cmake adds to some of its tests (trelk_test_objects) is there for all.
target_link_libraries(test_source_check PRIVATE test_support demo_platform_lib runner_core Qt6::Multimedia Qt6::Qml)
set_target_properties(test_source_check PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF UNITY_BUILD OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The test file comes in through an include, so GCC takes its file-local types for a header's.
  target_compile_options(test_source_check PRIVATE -Wno-subobject-linkage)
endif()
# The moc output of every batch is there before a test file includes it.
foreach(program IN LISTS test_batches)
  add_dependencies(test_source_check ${program}_objects_autogen)
endforeach()
# Both checks take outside headers precompiled, and compile without generating code, with clang where it
# is installed (cmake/syntax_only.sh): the build compiles the same code in full, so what they add is the
# verdict on each file's own includes, for about two fifths less compile time, and clang's precompiled
# header halves that again. A header takes the few outside
# headers nearly every one includes (cmake/precompiled_check.h); a test file the test programs' own set,
# which every build of it has, for a third less time than the small set.
trelk_precompile(header_check precompiled_check.h)
trelk_precompile(test_source_check precompiled_tests.h)
foreach(check header_check test_source_check)
  if(NOT MSVC)
    set_target_properties(${check} PROPERTIES
      CXX_COMPILER_LAUNCHER "bash;${PROJECT_SOURCE_DIR}/cmake/syntax_only.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endforeach()
add_test(NAME headers_alone COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/headers_alone.sh ${CMAKE_BINARY_DIR})
set_tests_properties(headers_alone PROPERTIES LABELS plain TIMEOUT 3600 COST 1000)
add_test(NAME first_includes COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/first_includes_test.cmake)
set_tests_properties(first_includes PROPERTIES LABELS plain)
add_test(NAME syntax_only_cache COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/syntax_only_cache.sh)
set_tests_properties(syntax_only_cache PROPERTIES LABELS plain)
add_test(NAME precompiled_paths COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/precompiled_paths_test.cmake)
set_tests_properties(precompiled_paths PROPERTIES LABELS plain)
