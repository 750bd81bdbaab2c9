# Included by jz_folder_library(widgets) with `target` = jz_widgets.
# English catalogue: every resources/i18n/en_US*.ts (one file per area of the program) is compiled by
# lrelease into one en_US.qm, embedded as ":/i18n/en_US.qm". qt_add_resources keeps it alive in a
# static library, where a plain .qrc would vanish at link time.
file(GLOB jz_english_ts CONFIGURE_DEPENDS ${JZ_ROOT}/resources/i18n/en_US*.ts)
if(jz_english_ts)
  set(jz_i18n_dir ${CMAKE_BINARY_DIR}/i18n)
  add_custom_command(OUTPUT ${jz_i18n_dir}/en_US.qm
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${jz_i18n_dir}
                     COMMAND Qt6::lrelease -silent ${jz_english_ts} -qm ${jz_i18n_dir}/en_US.qm
                     DEPENDS ${jz_english_ts}
                     VERBATIM)
  qt_add_resources(${target} jz_i18n PREFIX /i18n BASE ${jz_i18n_dir} FILES ${jz_i18n_dir}/en_US.qm)
endif()
