# The CANopen page's benchmark runs the real main window offscreen and loads generated EDS files through its
# load button.
target_link_libraries(${name} PRIVATE jz_test_support)
target_compile_definitions(${name} PRIVATE JZ_BENCH_WIDGETS)
