# The live plots draw with QCustomPlot; only the plot's own sources include its header.
target_link_libraries(${target} PUBLIC QCustomPlotQt6::QCustomPlotQt6)
# The drain rewrites every drawn point 60 times a second: its loops are built optimised in every build
# type, so a Debug build still draws a full debug page within a frame.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set_source_files_properties(${JZ_ROOT}/plot/concurrent_queue_plot.cpp ${JZ_ROOT}/plot/curve_data.cpp
                              ${JZ_ROOT}/plot/curve_queue.cpp TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -O2)
endif()
