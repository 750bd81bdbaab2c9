# The frame table benchmark drives a real QTableView, which needs a QApplication rather than the shared
# QCoreApplication entry point; it also builds the table as the CAN page does, with the tests' fixture.
get_target_property(jz_tools_bench_sources ${name} SOURCES)
list(FILTER jz_tools_bench_sources EXCLUDE REGEX "qt_bench_main\\.cpp$")
set_property(TARGET ${name} PROPERTY SOURCES ${jz_tools_bench_sources} ${CMAKE_CURRENT_LIST_DIR}/widgets_bench_main.cpp)
