# Included by jz_folder_library for jz_app. Code outside jz_app (the tests) reaches the generated
# ui_mainwindow.h of app/mainwindow.ui through app/mainform.h.
target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
