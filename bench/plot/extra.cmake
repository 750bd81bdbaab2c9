# The plot benchmark draws real widgets offscreen: its main needs a QApplication.
target_compile_definitions(${name} PRIVATE JZ_BENCH_WIDGETS)
