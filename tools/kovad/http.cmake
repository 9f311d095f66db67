# kovad's web side: the HTTP adapter on Boost.Beast, and the keypad page of
# web/ built into the binary.
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

file(GLOB KOVA_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
set(KOVA_WEB_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
add_custom_command(
  OUTPUT ${KOVA_WEB_ASSETS}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${CMAKE_SOURCE_DIR}/web -DOUTPUT=${KOVA_WEB_ASSETS}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_web.cmake
  DEPENDS ${KOVA_WEB_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_web.cmake
  COMMENT "Building web/ into kovad"
  VERBATIM)

add_library(kovad_http STATIC
  ${CMAKE_CURRENT_LIST_DIR}/http_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_wire.cpp
  ${KOVA_WEB_ASSETS})
target_include_directories(kovad_http PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Beast speaks std::string_view, as the rest of kovad does.
target_compile_definitions(kovad_http PUBLIC BOOST_BEAST_USE_STD_STRING_VIEW)
target_link_libraries(kovad_http PUBLIC kovad_core OpenSSL::SSL OpenSSL::Crypto
                                        nlohmann_json::nlohmann_json)
# The options are parsed with the daemon's own, and check host names as the
# adapter does.
target_sources(kovad_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_options.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/http_guard.cpp)
