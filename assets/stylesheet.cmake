# Included by desktop/CMakeLists.txt after twk_desktop exists: embeds app.css into
# twk_desktop (assets/stylesheet.h) and builds the stylesheet's unit tests. The
# embedding refuses a text holding "</style" or with unbalanced braces.
set(TWK_ASSETS_DIR ${PROJECT_SOURCE_DIR}/assets)
set(TWK_STYLESHEET_CPP ${CMAKE_CURRENT_BINARY_DIR}/stylesheet.cpp)
add_custom_command(
  OUTPUT ${TWK_STYLESHEET_CPP}
  COMMAND ${CMAKE_COMMAND} -DCSS=${TWK_ASSETS_DIR}/app.css -DOUT=${TWK_STYLESHEET_CPP}
          -P ${TWK_ASSETS_DIR}/embed.cmake
  DEPENDS ${TWK_ASSETS_DIR}/app.css ${TWK_ASSETS_DIR}/embed.cmake
  COMMENT "Embedding the stylesheet")
target_sources(twk_desktop PRIVATE ${TWK_STYLESHEET_CPP})

twk_test_area(assets_tests LABEL ui GLOBS ../assets/*_test.cpp LIBS twk_desktop)
if(TARGET assets_tests)
  # The tests run the embedding step on small texts of their own.
  target_compile_definitions(assets_tests PRIVATE TWK_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()
