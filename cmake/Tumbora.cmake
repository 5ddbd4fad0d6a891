# Layer libraries.
#
# Every layer publishes its headers through its own include root in the build tree, holding links
# to the layer's source folders only. A target sees a layer's headers only when it links that
# layer, so an include that reaches past the layers a target depends on fails to compile.
# Headers are included by their path under src/: #include "platform/engine/GameObject.hpp".
#
#   tumbora_layer(<target> FOLDERS <folders under src/> [SOURCES ...] [DEPENDS ...])
#
# The layer's sources are every .cpp under its folders, plus SOURCES (generated files).
# A layer without sources is an interface (header-only) library.
function(tumbora_layer target)
  cmake_parse_arguments(L "" "" "FOLDERS;SOURCES;DEPENDS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  set(sources ${L_SOURCES})
  foreach(folder IN LISTS L_FOLDERS)
    set(link ${root}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${link})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${link} SYMBOLIC)
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${L_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${L_DEPENDS})
  endif()
endfunction()

# A program: lands in build/<preset>/bin.
#   tumbora_program(<name> SOURCES ... DEPENDS ...)
function(tumbora_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_DEPENDS})
endfunction()

# A GoogleTest binary registered with ctest (each test case is its own ctest entry).
#   tumbora_test(<name> SOURCES ... DEPENDS ... [LABELS ...])
function(tumbora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# A Google Benchmark binary; `make bench` runs every one of them.
#   tumbora_bench(<name> SOURCES ... DEPENDS ...)
function(tumbora_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPENDS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY TUMBORA_BENCHES ${name})
endfunction()

# A libFuzzer target, built only with TUMBORA_FUZZ (clang). CI runs each for a fixed time.
#   tumbora_fuzz(<name> SOURCES ... DEPENDS ...)
function(tumbora_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT TUMBORA_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_DEPENDS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY TUMBORA_FUZZERS ${name})
endfunction()

include(GoogleTest)
