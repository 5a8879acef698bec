# Included after project() in a mingw cross-build (see mingw-third-party.cmake): builds
# yaml-cpp for Windows from Debian's upstream source (TOVRA_YAML_CPP_SOURCE, unpacked by
# scripts/test-windows.sh) and points find_package(yaml-cpp) at it, so the folders that read
# YAML need nothing Windows-specific.
if(TARGET yaml-cpp)
  return()
endif()
set(TOVRA_YAML_CPP_SOURCE "" CACHE PATH "yaml-cpp sources for the cross-build")
if(NOT EXISTS ${TOVRA_YAML_CPP_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "yaml-cpp sources not found in '${TOVRA_YAML_CPP_SOURCE}': give "
                      "-DTOVRA_YAML_CPP_SOURCE=DIR (scripts/test-windows.sh unpacks them)")
endif()

set(YAML_CPP_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(YAML_CPP_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(YAML_CPP_BUILD_CONTRIB OFF CACHE BOOL "" FORCE)
set(YAML_CPP_INSTALL OFF CACHE BOOL "" FORCE)
set(YAML_BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory(${TOVRA_YAML_CPP_SOURCE} ${CMAKE_BINARY_DIR}/_yaml-cpp EXCLUDE_FROM_ALL)
# yaml-cpp's own code is not held to the project's -Werror, nor compiled in batches.
target_compile_options(yaml-cpp PRIVATE -w)
set_target_properties(yaml-cpp PROPERTIES UNITY_BUILD OFF)

# find_package(yaml-cpp) in config mode finds this stub: the target exists already.
set(_tovra_yaml_config ${CMAKE_BINARY_DIR}/_yaml-cpp_config)
file(WRITE ${_tovra_yaml_config}/yaml-cppConfig.cmake
     "# Generated: the yaml-cpp target comes from the in-tree build.\n"
     "set(yaml-cpp_FOUND TRUE)\nset(YAML_CPP_LIBRARIES yaml-cpp)\n")
file(WRITE ${_tovra_yaml_config}/yaml-cppConfigVersion.cmake
     "set(PACKAGE_VERSION 0.7.0)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(yaml-cpp_DIR ${_tovra_yaml_config} CACHE PATH "" FORCE)
unset(_tovra_yaml_config)
