# Included after project() in a mingw cross-build (see mingw-w64.cmake): the third-party
# libraries Debian ships for Linux only, built for Windows from their Debian sources.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-googletest.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-yaml-cpp.cmake)
