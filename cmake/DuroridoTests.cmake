# Qt programs abort without a display unless told to run offscreen; every
# test gets the same environment so that a test never depends on the shell.
set(DURORIDO_XDG_RUNTIME_DIR ${CMAKE_BINARY_DIR}/xdg-runtime)
file(MAKE_DIRECTORY ${DURORIDO_XDG_RUNTIME_DIR})
file(CHMOD ${DURORIDO_XDG_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(DURORIDO_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${DURORIDO_XDG_RUNTIME_DIR}")
set(DURORIDO_TEST_SUPPORT_DIR ${PROJECT_SOURCE_DIR}/tests/support)

function(durorido_register_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${DURORIDO_TEST_ENVIRONMENT}")
endfunction()

# durorido_add_gtest(<name> SOURCES ... LIBS ... [SANITIZE <sanitizers>])
function(durorido_add_gtest name)
  cmake_parse_arguments(T "" "SANITIZE" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${DURORIDO_TEST_SUPPORT_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_SANITIZE)
    durorido_sanitize(${name} ${T_SANITIZE})
  endif()
  durorido_register_test(${name} ${name})
endfunction()

# durorido_add_fuzzer(<name> SOURCES ... INCLUDES ... LIBS ... CORPUS <dir>): a
# libFuzzer target built with clang (the main build may use gcc), run for a
# bounded time as a test.
find_program(DURORIDO_CLANGXX NAMES clang++ clang++-14)
function(durorido_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(NOT DURORIDO_CLANGXX)
    message(WARNING "clang++ not found: fuzz target ${name} not built")
    return()
  endif()
  set(includes)
  foreach(dir ${F_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${DURORIDO_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=all ${includes} ${F_SOURCES} ${F_LIBS} -o ${out}
    DEPENDS ${F_SOURCES}
    COMMENT "Building fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${out})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_work)
  file(MAKE_DIRECTORY ${work}/corpus)
  durorido_register_test(${name} ${out} -max_total_time=20 -rss_limit_mb=2048
                         -artifact_prefix=${work}/ ${work}/corpus ${F_CORPUS})
endfunction()
