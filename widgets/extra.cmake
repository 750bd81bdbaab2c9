# Included by jz_folder_library for jz_widgets: the icons and translations the widgets use.
include(${JZ_ROOT}/resources/resources.cmake)
