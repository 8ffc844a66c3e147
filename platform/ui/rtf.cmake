# The caption RTF reader (Qt-free, so the fuzz target and its tests need no Qt) and the label
# that shows it, part of the Qt stand-ins.
add_library(platform_rtf rtfreader.cpp)
target_include_directories(platform_rtf PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_rtf PUBLIC platform_text)
target_sources(platform_ui_qt PRIVATE rtflabel.cpp)
target_link_libraries(platform_ui_qt PUBLIC platform_rtf)
