# The USB adapter benchmark drives the real libusb against the emulated adapter of the tests:
# umockdev and the emulator are linked here only, and the process re-executes itself with the
# umockdev preload library (see usb_bench.cpp).
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
target_sources(${name} PRIVATE ${JZ_ROOT}/tests/transport/usb/usb_adapter_emulator.cpp)
target_link_libraries(${name} PRIVATE PkgConfig::UMOCKDEV)
# The CAN parameter read benchmark drives the tasks against the simulated drives of the tests.
target_link_libraries(${name} PRIVATE jz_test_support)
