# Target helpers: one static library per source folder (jz_<folder>), one test executable per
# library (tests/<folder>/*_test.cpp) and one benchmark executable per folder (bench/<folder>).

set(JZ_WARNINGS -Wall -Wextra)
set(JZ_QT_LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::SerialPort Qt6::Sql Qt6::Svg
    Qt6::SvgWidgets Qt6::PrintSupport Qt6::Concurrent)
set_property(GLOBAL PROPERTY JZ_FOLDER_LIBRARIES "")

# Sources of a folder and its direct subfolders; app/main.cpp is the program's entry point.
function(jz_folder_sources folder out)
  file(GLOB srcs CONFIGURE_DEPENDS ${JZ_ROOT}/${folder}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${JZ_ROOT}/${folder}/*.h)
  file(GLOB extra CONFIGURE_DEPENDS ${JZ_ROOT}/${folder}/*.ui ${JZ_ROOT}/${folder}/*/*.cpp
       ${JZ_ROOT}/${folder}/*/*.h ${JZ_ROOT}/${folder}/*/*.ui)
  set(all ${srcs} ${hdrs} ${extra})
  list(FILTER all EXCLUDE REGEX "/app/main\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(jz_folder_library folder)
  jz_folder_sources(${folder} srcs)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    return()
  endif()
  set(target jz_${folder})
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${JZ_ROOT})
  target_compile_options(${target} PRIVATE ${JZ_WARNINGS})
  target_link_libraries(${target} PUBLIC jz_engine_qt jz_engine ${JZ_QT_LIBRARIES}
                        QCustomPlotQt6::QCustomPlotQt6 PkgConfig::LIBUSB Threads::Threads)
  if(EXISTS ${JZ_ROOT}/${folder}/extra.cmake)
    include(${JZ_ROOT}/${folder}/extra.cmake)
  endif()
  set_property(GLOBAL APPEND PROPERTY JZ_FOLDER_LIBRARIES ${target})
endfunction()

# The Qt-side folders call into each other (the transport reads the settings models of widgets/,
# the adapter panel calls the transport): link them as one group of static libraries.
function(jz_link_folder_libraries)
  get_property(libs GLOBAL PROPERTY JZ_FOLDER_LIBRARIES)
  # The older channel task manager in jz_engine_qt keeps its state in the state store (services/).
  list(APPEND libs jz_engine_qt)
  foreach(lib ${libs})
    set(others ${libs})
    list(REMOVE_ITEM others ${lib})
    if(others)
      target_link_libraries(${lib} PUBLIC ${others})
      set_property(TARGET ${lib} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
    endif()
  endforeach()
endfunction()

function(jz_all_libraries out)
  get_property(libs GLOBAL PROPERTY JZ_FOLDER_LIBRARIES)
  set(${out} ${libs} jz_engine_qt jz_engine PARENT_SCOPE)
endfunction()

# Splits engine files (sources or their tests) into the standard-library part and the Qt part, by name:
# qt_*, taskmanager*, customtaskqueue* and *_qt files belong to jz_engine_qt.
function(jz_split_engine_files files std_out qt_out)
  set(std)
  set(qt)
  foreach(f ${${files}})
    get_filename_component(name ${f} NAME)
    if(name MATCHES "^(qt_|taskmanager[._]|customtaskqueue[._])" OR name MATCHES "_qt(_test)?\\.(cpp|h)$")
      list(APPEND qt ${f})
    else()
      list(APPEND std ${f})
    endif()
  endforeach()
  set(${std_out} ${std} PARENT_SCOPE)
  set(${qt_out} ${qt} PARENT_SCOPE)
endfunction()
