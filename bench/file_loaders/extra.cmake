# The file loaders' benchmark runs the real main window offscreen with the simulated drive console on a
# pseudo-terminal (a parameter read gives the page its version), and scans every float through the
# parameter file's writer and reader.
target_link_libraries(${name} PRIVATE jz_test_support)
target_compile_definitions(${name} PRIVATE JZ_BENCH_WIDGETS)
