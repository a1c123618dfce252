# allele_add_test(NAME SOURCES file... [LIBRARIES target...] [DEPENDS target...]
#                 [DEFINITIONS def...])
# A GoogleTest executable linked with gmock_main, its tests discovered by
# CTest when they run. DEPENDS names programs the tests run as child
# processes, built first.
include(GoogleTest)

function(allele_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES;DEPENDS;DEFINITIONS")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE allele_options GTest::gmock_main ${ARG_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()
