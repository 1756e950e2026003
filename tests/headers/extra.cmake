# Every header of the module and of the tests compiles on its own: one source per header that includes
# it and nothing else, built without the precompiled header (which would lend it what it forgot to
# include) and through the compiler cache, so only a changed header costs a compile. The target is not
# part of the default build; the CTest test "headers_alone" builds it.
file(GLOB_RECURSE TRELK_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
# Windows' own headers compile only there.
list(FILTER TRELK_HEADERS EXCLUDE REGEX "(_win\\.h|^tests/win32/.*)$")
set(header_sources "")
foreach(header IN LISTS TRELK_HEADERS)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/headers_alone/${stem}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n" @ONLY)
  list(APPEND header_sources ${source})
endforeach()
add_library(header_check OBJECT EXCLUDE_FROM_ALL ${header_sources})
target_include_directories(header_check PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(header_check PRIVATE test_support Qt6::Multimedia Qt6::Qml)
set_target_properties(header_check PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF UNITY_BUILD OFF)
add_test(NAME headers_alone COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/headers_alone.sh ${CMAKE_BINARY_DIR})
set_tests_properties(headers_alone PROPERTIES LABELS plain TIMEOUT 1800 COST 1000)
