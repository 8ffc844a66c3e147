# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(ruvobox_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ruvobox_add_test(name SOURCES a.cpp ... LIBS lib ... [ENV VAR=value ...] [TIMEOUT s]
#                  [LABELS label ...])
# One GoogleTest program; every TEST becomes its own ctest entry.
function(ruvobox_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT RUVOBOX_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    RUVOBOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RUVOBOX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    RUVOBOX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  # An empty value is lost on the way to the test list: ENVIRONMENT, maybe empty, comes last.
  if(T_LABELS)
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# ruvobox_add_fuzzer(name SOURCES a.cpp ... LIBS lib ... CORPUS dir)
# A libFuzzer target (LLVMFuzzerTestOneInput). In the fuzz configuration (clang,
# RUVOBOX_FUZZ=ON) it links with -fsanitize=fuzzer; in the normal build it links with a small
# driver that runs every file of the seed corpus once, registered as a ctest smoke test.
function(ruvobox_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(RUVOBOX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  elseif(RUVOBOX_BUILD_TESTS)
    add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_smoke_driver.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name}.seed_corpus COMMAND ${name} ${F_CORPUS})
    set_tests_properties(${name}.seed_corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()
