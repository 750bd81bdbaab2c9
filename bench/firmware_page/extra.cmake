# The firmware page's benchmark runs the real main window offscreen with the simulated drive console on a
# pseudo-terminal and a loopback update server on a thread of its own.
target_link_libraries(${name} PRIVATE jz_test_support)
target_compile_definitions(${name} PRIVATE JZ_BENCH_WIDGETS)
