# The CAN page benchmark runs the real window offscreen (a QApplication, its own entry point) over the emulated
# USB adapter (umockdev and the emulator of the tests, the process re-executes itself with the preload library)
# and over the simulated serial CAN adapter on a pseudo-terminal.
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
get_target_property(jz_can_page_bench_sources ${name} SOURCES)
list(FILTER jz_can_page_bench_sources EXCLUDE REGEX "qt_bench_main\\.cpp$")
set_property(TARGET ${name} PROPERTY SOURCES ${jz_can_page_bench_sources} ${CMAKE_CURRENT_LIST_DIR}/can_page_bench_main.cpp
                                             ${JZ_ROOT}/tests/transport/usb/usb_adapter_emulator.cpp)
target_link_libraries(${name} PRIVATE jz_test_support PkgConfig::UMOCKDEV)
