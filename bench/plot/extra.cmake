# The plot benchmark draws a real widget: it takes the widget benchmarks' entry point (a QApplication)
# instead of the shared QCoreApplication one.
get_target_property(jz_plot_bench_sources ${name} SOURCES)
list(FILTER jz_plot_bench_sources EXCLUDE REGEX "qt_bench_main\\.cpp$")
set_property(TARGET ${name} PROPERTY SOURCES ${jz_plot_bench_sources} ${JZ_ROOT}/bench/tools/widgets_bench_main.cpp)
