# Included by jz_folder_library for jz_app. The main form is kept as a skeleton (app/form/mainwindow.ui.in)
# with one marker line per page and one file per page (app/form/<page>.xml); here they are put together into
# <build>/app/form/mainwindow.ui, which AUTOUIC compiles into ui_mainwindow.h. The file is rewritten only when
# its content changes, and the skeleton and the page files are configure dependencies.
set(jz_form_dir ${JZ_ROOT}/app/form)
set(jz_form_out_dir ${PROJECT_BINARY_DIR}/app/form)
set(jz_form_pages tab_SerialPort tab_CAN tab_Parameters tab_Calibration tab_Debug tab_CANOpen tab_PDOMappipng
    tab_HarmonicAnalysis tab_About tab_Setting tab_Test tab_Hidden)
file(GLOB jz_form_fragments CONFIGURE_DEPENDS ${jz_form_dir}/*.xml)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${jz_form_dir}/mainwindow.ui.in ${jz_form_fragments})
file(READ ${jz_form_dir}/mainwindow.ui.in jz_form)
foreach(page ${jz_form_pages})
  if(EXISTS ${jz_form_dir}/${page}.xml)
    file(READ ${jz_form_dir}/${page}.xml jz_form_page)
    string(STRIP "${jz_form_page}" jz_form_page)
  else()
    set(jz_form_page "<widget class=\"QWidget\" name=\"${page}\"/>")
  endif()
  string(FIND "${jz_form}" "<!--PAGE ${page}-->" jz_form_at)
  if(jz_form_at EQUAL -1)
    message(FATAL_ERROR "app/form/mainwindow.ui.in: no marker for page ${page}")
  endif()
  string(REPLACE "<!--PAGE ${page}-->" "${jz_form_page}" jz_form "${jz_form}")
endforeach()
file(MAKE_DIRECTORY ${jz_form_out_dir})
file(WRITE ${jz_form_out_dir}/mainwindow.ui.new "${jz_form}")
file(COPY_FILE ${jz_form_out_dir}/mainwindow.ui.new ${jz_form_out_dir}/mainwindow.ui ONLY_IF_DIFFERENT)
target_sources(${target} PRIVATE ${jz_form_out_dir}/mainwindow.ui)
set_property(TARGET ${target} APPEND PROPERTY AUTOUIC_SEARCH_PATHS ${jz_form_out_dir})
# Code outside jz_app (the tests) reaches Ui_MainWindow through app/mainform.h.
target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
