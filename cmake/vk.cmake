# Helpers for the per-folder targets.

# An object library of the module from every .cpp below the folder except its tests.
function(vk_module_folder folder)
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
  target_link_libraries(vk_${folder} PUBLIC hostshared_headers)
endfunction()

# One test program per module folder from its tests/*.cpp, each test case its own ctest entry.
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
  gtest_discover_tests(${folder}_tests DISCOVERY_TIMEOUT 120)
endfunction()
