# Helpers for the per-folder targets.

# An object library of the module from every .cpp below the folder except its tests.
#
# BELOW names the module folders under this one that its code uses: their public headers (and
# the headers they mark as shared) are all it may include besides its own. The list is the layer
# graph: the object library links them (PRIVATE unless PUBLIC_BELOW names them because this
# folder's headers include theirs), and tools/check_includes.py checks every #include against the
# same graph. The one include root is the project's; the host's headers are not reachable.
function(vk_module_folder folder)
  cmake_parse_arguments(arg "" "" "BELOW;PUBLIC_BELOW" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  # Judged by the path inside the folder: a checkout may itself lie below a "tests" or "fuzz".
  set(sources)
  foreach(source ${found})
    file(RELATIVE_PATH inside ${CMAKE_SOURCE_DIR}/${folder} ${source})
    if(NOT inside MATCHES "(^|/)(tests|fuzz)/")
      list(APPEND sources ${source})
    endif()
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(vk_${folder} OBJECT ${sources})
  target_include_directories(vk_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(below ${arg_PUBLIC_BELOW})
    target_link_libraries(vk_${folder} PUBLIC vk_${below})
  endforeach()
  foreach(below ${arg_BELOW})
    target_link_libraries(vk_${folder} PRIVATE vk_${below})
  endforeach()
  list(APPEND arg_BELOW ${arg_PUBLIC_BELOW})
  list(JOIN arg_BELOW " " below_text)
  set_property(GLOBAL APPEND PROPERTY VK_MODULE_LAYERS "${folder}:${below_text}")
endfunction()

# Writes the layer graph that vk_module_folder collected, one "folder: below..." line per folder,
# for the include-graph check.
function(vk_write_module_layers file)
  get_property(layers GLOBAL PROPERTY VK_MODULE_LAYERS)
  list(JOIN layers "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()

# Test programs run as a few ctest entries instead of one per test case: GoogleTest shards (as many
# as the machine had cores when the build was configured), each running its share of the cases in
# one process, and one more run of every case in shuffled order with a fixed seed, which finds
# cases that pass only in their written order. The shuffled run is itself split into a quarter as
# many shards (at least one), so that the longest program does not hold up the rest; its groups
# of cases are wider than the plain shards', so cases meet there that never share a process
# otherwise. A failing shard's output names the failing case.
cmake_host_system_information(RESULT vk_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(VK_TEST_SHARDS ${vk_cores} CACHE STRING "GoogleTest shards per test program")
math(EXPR vk_shuffle_shards "(${VK_TEST_SHARDS} + 3) / 4")
set(VK_TEST_SHUFFLE_SHARDS ${vk_shuffle_shards} CACHE STRING
  "Shards of the shuffled run of each test program")
set(VK_TEST_SHUFFLE_SEED 2029 CACHE STRING "Seed of the shuffled run of each test program")

function(vk_add_gtest target)
  math(EXPR last "${VK_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.shard${index} COMMAND ${target})
    set_tests_properties(${target}.shard${index} PROPERTIES LABELS shard
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${VK_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
  math(EXPR last "${VK_TEST_SHUFFLE_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.shuffled${index}
      COMMAND ${target} --gtest_shuffle --gtest_random_seed=${VK_TEST_SHUFFLE_SEED})
    set_tests_properties(${target}.shuffled${index} PROPERTIES LABELS shuffled
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${VK_TEST_SHUFFLE_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# One test program per module folder from its tests/*.cpp.
function(vk_module_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${folder}_tests ${tests} ${CMAKE_SOURCE_DIR}/cmake/module_test_main.cpp)
  target_include_directories(${folder}_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${folder}_tests PRIVATE game_test hosttestkit GTest::gtest)
  target_compile_definitions(${folder}_tests PRIVATE
    VK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VK_GAME_MODULE="$<TARGET_FILE:game_test>")
  vk_add_gtest(${folder}_tests)
endfunction()
