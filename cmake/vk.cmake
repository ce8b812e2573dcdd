# Helpers for the per-folder targets.

# An object library of the module from every .cpp below the folder except its tests.
function(vk_module_folder folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(vk_${folder} OBJECT ${sources})
  target_include_directories(vk_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vk_${folder} PUBLIC hostshared_headers)
endfunction()

# Test programs run as a few ctest entries instead of one per test case: GoogleTest shards (as many
# as the machine had cores when the build was configured), each running its share of the cases in
# one process, and one more run of every case in shuffled order with a fixed seed, which finds
# cases that pass only in their written order. A failing shard's output names the failing case.
cmake_host_system_information(RESULT vk_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(VK_TEST_SHARDS ${vk_cores} CACHE STRING "GoogleTest shards per test program")
set(VK_TEST_SHUFFLE_SEED 2029 CACHE STRING "Seed of the shuffled run of each test program")

function(vk_add_gtest target)
  math(EXPR last "${VK_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.shard${index} COMMAND ${target})
    set_tests_properties(${target}.shard${index} PROPERTIES LABELS shard
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${VK_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
  add_test(NAME ${target}.shuffled
    COMMAND ${target} --gtest_shuffle --gtest_random_seed=${VK_TEST_SHUFFLE_SEED})
  set_tests_properties(${target}.shuffled PROPERTIES LABELS shuffled)
endfunction()

# One test program per module folder from its tests/*.cpp.
function(vk_module_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${folder}_tests ${tests} ${CMAKE_SOURCE_DIR}/cmake/module_test_main.cpp)
  target_include_directories(${folder}_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/host)
  target_link_libraries(${folder}_tests PRIVATE game_test hosttestkit GTest::gtest)
  target_compile_definitions(${folder}_tests PRIVATE
    VK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VK_GAME_MODULE="$<TARGET_FILE:game_test>")
  vk_add_gtest(${folder}_tests)
endfunction()
