# The window stall benchmark runs the real main window offscreen (a widget application), with the simulated
# drive and serial CAN adapter of the tests on pseudo-terminals and the emulated USB adapter under umockdev's
# preload library (the program re-executes itself with it, see window_stall_bench.cpp).
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
target_sources(${name} PRIVATE ${JZ_ROOT}/tests/transport/usb/usb_adapter_emulator.cpp)
target_link_libraries(${name} PRIVATE PkgConfig::UMOCKDEV jz_test_support)
target_compile_definitions(${name} PRIVATE JZ_BENCH_WIDGETS)
