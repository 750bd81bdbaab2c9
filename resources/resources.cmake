# Embedded resources of the widgets library (included with `target` set to jz_widgets).
# qt_add_resources and qt_add_translations link the resources as object files; a plain .qrc listed among a
# static library's sources would be dropped by the linker and vanish at run time.
set(JZ_ICON_FILES
    ${JZ_ROOT}/resources/icons/send-plane.png
    ${JZ_ROOT}/resources/icons/folder-upload.png
    ${JZ_ROOT}/resources/icons/install.png
    ${JZ_ROOT}/resources/icons/download-cloud.png
    ${JZ_ROOT}/resources/icons/folder-cloud.png
    ${JZ_ROOT}/resources/icons/normal.png
    ${JZ_ROOT}/resources/icons/error.png
    ${JZ_ROOT}/resources/icons/add.png
    ${JZ_ROOT}/resources/icons/subtract.png
    ${JZ_ROOT}/resources/icons/arrow-up.png
    ${JZ_ROOT}/resources/icons/arrow-down.png
    ${JZ_ROOT}/resources/icons/delete-bin.png
    ${JZ_ROOT}/resources/icons/play.png
    ${JZ_ROOT}/resources/icons/pause.png
    ${JZ_ROOT}/resources/icons/reset.png
    ${JZ_ROOT}/resources/icons/settings.png
    ${JZ_ROOT}/resources/icons/link.png
    ${JZ_ROOT}/resources/icons/unlink.png
    ${JZ_ROOT}/resources/icons/logout.png
    ${JZ_ROOT}/resources/icons/deviceEmpty.png
    ${JZ_ROOT}/resources/icons/deviceFull.png
    ${JZ_ROOT}/resources/icons/start_cap.png
    ${JZ_ROOT}/resources/icons/calibration.png
    ${JZ_ROOT}/resources/icons/config.png
    ${JZ_ROOT}/resources/icons/list-settings.png
    ${JZ_ROOT}/resources/icons/export.png
    ${JZ_ROOT}/resources/icons/import.png
    ${JZ_ROOT}/resources/icons/speed-up.png
    ${JZ_ROOT}/resources/icons/send.png
    ${JZ_ROOT}/resources/icons/transparent.png)
# ":/source/<name>.png"
qt_add_resources(${target} kestrane_icons
                 PREFIX "/source"
                 BASE ${JZ_ROOT}/resources/icons
                 FILES ${JZ_ICON_FILES})

# The interface catalogues, compiled by lrelease at build time to ":/i18n/build/en_US.qm" (one English
# catalogue for every context) and ":/i18n/build/zh_CN.qm" (empty: every text falls back to its Chinese
# source). scripts/update-translations refreshes en_US.ts from the sources; it is not part of the build,
# since lupdate rewrites the file in the source tree.
qt_add_lrelease(${target}
                TS_FILES ${JZ_ROOT}/resources/i18n/en_US.ts ${JZ_ROOT}/resources/i18n/zh_CN.ts
                QM_FILES_OUTPUT_VARIABLE jz_qm_files)
qt_add_resources(${target} kestrane_i18n
                 PREFIX "/i18n/build"
                 BASE ${CMAKE_CURRENT_BINARY_DIR}
                 FILES ${jz_qm_files})
