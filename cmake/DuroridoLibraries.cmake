# durorido_sanitize(<target> <sanitizers>): builds the target with e.g.
# address,undefined or thread; a finding fails the run.
function(durorido_sanitize target sanitizers)
  target_compile_options(${target} PRIVATE -fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(${target} PRIVATE -fsanitize=${sanitizers})
  if(sanitizers MATCHES "thread")
    target_compile_options(${target} PRIVATE -Wno-tsan)
  endif()
endfunction()

# durorido_outside_library(<name> <c-interface source> CORE <core target>
#                          SOURCES <core sources> [LIBS ...] [INCLUDES ...]
#                          [DEFINES ...] [SANITIZED])
# One of the three outside libraries. Its core (every source but the C
# interface) is compiled once, into the static <core>, which the shared
# lib<name>.so, the tests and the benchmarks all link. With SANITIZED, and
# when the tests are built, <core>_asan (address and undefined behaviour) and
# <core>_tsan (threads) are the same core under the sanitizers, for the
# tests' sanitizer variants. lib<name>.so exports only its C operations;
# <name>_INTERFACE_SOURCE names the C interface file for the tests, which
# compile it beside their core.
function(durorido_outside_library name interface)
  cmake_parse_arguments(L "SANITIZED" "CORE" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  set(variants "")
  if(L_SANITIZED AND BUILD_TESTING)
    list(APPEND variants _asan _tsan)
  endif()
  foreach(variant "" ${variants})
    set(core ${L_CORE}${variant})
    add_library(${core} STATIC ${L_SOURCES})
    target_include_directories(${core} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${L_INCLUDES})
    target_compile_definitions(${core} PUBLIC ${L_DEFINES})
    target_link_libraries(${core} PUBLIC extlib ${L_LIBS})
    set_target_properties(${core} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endforeach()
  if(variants)
    durorido_sanitize(${L_CORE}_asan address,undefined)
    durorido_sanitize(${L_CORE}_tsan thread)
  endif()

  add_library(${name} SHARED ${interface})
  target_link_libraries(${name} PRIVATE ${L_CORE})
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  durorido_install_library(${name})
  set(${name}_INTERFACE_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${interface} CACHE INTERNAL "")
endfunction()
