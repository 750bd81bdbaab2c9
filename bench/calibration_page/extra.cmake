# The calibration stream benchmark runs the real main window offscreen (a widget application) with the simulated
# console drive of the tests on a pseudo-terminal.
target_link_libraries(${name} PRIVATE jz_test_support)
target_compile_definitions(${name} PRIVATE JZ_BENCH_WIDGETS)
