# The benchmarks drive the tasks through the whole stack against the simulated drive of the tests.
target_link_libraries(${name} PRIVATE jz_test_support)
