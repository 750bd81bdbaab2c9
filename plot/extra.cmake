# The live plots draw with QCustomPlot; only the plot's own sources include its header.
target_link_libraries(${target} PUBLIC QCustomPlotQt6::QCustomPlotQt6)
