# The debug page benchmark runs the real window offscreen over the emulated USB adapter (umockdev and the
# emulator of the tests) and over the simulated serial CAN adapter on a pseudo-terminal; it shares the CAN page
# benchmark's entry point (preload library, QApplication, the smoke run's short time).
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
get_target_property(jz_debug_page_bench_sources ${name} SOURCES)
list(FILTER jz_debug_page_bench_sources EXCLUDE REGEX "qt_bench_main\\.cpp$")
set_property(TARGET ${name} PROPERTY SOURCES ${jz_debug_page_bench_sources}
                                             ${JZ_ROOT}/bench/can_page/can_page_bench_main.cpp
                                             ${JZ_ROOT}/tests/transport/usb/usb_adapter_emulator.cpp)
target_link_libraries(${name} PRIVATE jz_test_support PkgConfig::UMOCKDEV)
