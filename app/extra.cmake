# Included by jz_folder_library for jz_app. Code outside jz_app (the tests) reaches the generated
# ui_mainwindow.h of app/mainwindow.ui through app/mainform.h.
target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)

# The control-mode diagrams of the parameter page, ":/source/<name>.svg" (drawn by draw_diagrams.py).
qt_add_resources(${target} control_mode_diagrams
                 PREFIX "/source"
                 BASE ${JZ_ROOT}/resources/diagrams
                 FILES ${JZ_ROOT}/resources/diagrams/MIT.svg ${JZ_ROOT}/resources/diagrams/POS.svg
                       ${JZ_ROOT}/resources/diagrams/VEL.svg ${JZ_ROOT}/resources/diagrams/PVT.svg
                       ${JZ_ROOT}/resources/diagrams/CycleTORpic.svg)
