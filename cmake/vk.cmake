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

# One test program per module folder from its tests/*.cpp, each test case its own ctest entry.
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
  gtest_discover_tests(${folder}_tests DISCOVERY_TIMEOUT 120)
endfunction()
