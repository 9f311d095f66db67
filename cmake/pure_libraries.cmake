# The libraries without a screen or a port, shared by the program's build and
# the fuzz targets' (which compile them with the fuzzer's instrumentation).

# The lowest layer, under the toolkit and under KOVA's own layers alike: the
# code page 437 table and what else both sides need the same (knows neither).
file(GLOB KOVA_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/common/*.cpp)
add_library(kova_common STATIC ${KOVA_COMMON_SOURCES})
target_include_directories(kova_common PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../src)

# Value types and rules shared by every layer: the number rule, the settings
# record, the command list's items.
file(GLOB KOVA_BASE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/base/*.cpp)
add_library(kova_base STATIC ${KOVA_BASE_SOURCES})
target_include_directories(kova_base PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../src)
target_link_libraries(kova_base PUBLIC kova_common)

# Pure units without a screen: settings lines, the settings file on disk,
# command options, message texts.
file(GLOB KOVA_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/core/*.cpp)
add_library(kova_core STATIC ${KOVA_CORE_SOURCES})
target_link_libraries(kova_core PUBLIC kova_base)

# The help file's model: its topic index and topic reads, no screen.
add_library(kova_help_file STATIC ${CMAKE_CURRENT_LIST_DIR}/../src/help/help_file.cpp)
target_link_libraries(kova_help_file PUBLIC kova_base)
