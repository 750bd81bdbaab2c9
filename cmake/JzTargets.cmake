# Target helpers: one static library per source folder (jz_<folder>), one test executable per
# library (tests/<folder>/*_test.cpp) and one benchmark executable per folder (bench/<folder>).

set(JZ_WARNINGS -Wall -Wextra)
set(JZ_QT_LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::SerialPort Qt6::Sql Qt6::Svg
    Qt6::SvgWidgets Qt6::PrintSupport Qt6::Concurrent)
set_property(GLOBAL PROPERTY JZ_FOLDER_LIBRARIES "")

# The folder libraries in layers, lowest first. Each links only the folder libraries it uses, all of them
# in lower layers; jz_engine (standard C++ only) lies below them all. A folder's ui/ subfolder becomes a
# library of its own (jz_<folder>_ui) high up, so that plain types which lower layers need (the CANopen
# records the hub's PDO commands use, for one) stay apart from that folder's widgets.
#   platform     crash capture, thread services
#   services     logging, HTTP, repository, state store
#   engine_qt    the engine's Qt bridges and the older channel task manager (its state is in the store)
#   canopen      CANopen records and the EDS parser
#   transport    serial port, USB adapter driver, hub, discovery
#   tasks        device tasks and their registry
#   widgets      settings models and custom widgets
#   canopen_ui   CANopen pages (object dictionary, PDO mapping)
#   plot         live plots
#   tools        CAN frame table and other tools
#   app          the main window
set(JZ_LAYER_ORDER platform services engine_qt canopen transport tasks widgets canopen_ui plot tools app)
set(JZ_USES_platform "")
set(JZ_USES_services platform)
set(JZ_USES_engine_qt services)
set(JZ_USES_canopen services)
set(JZ_USES_transport canopen engine_qt services platform)
set(JZ_USES_tasks transport engine_qt services)
set(JZ_USES_widgets tasks transport engine_qt services platform)
set(JZ_USES_canopen_ui widgets canopen transport tasks services)
set(JZ_USES_plot widgets tasks transport services)
set(JZ_USES_tools plot widgets canopen transport tasks services)
set(JZ_USES_app tools plot canopen_ui widgets tasks transport canopen engine_qt services platform)

# Sources of a folder and its direct subfolders except ui/; app/main.cpp is the program's entry point.
function(jz_folder_sources folder out)
  file(GLOB srcs CONFIGURE_DEPENDS ${JZ_ROOT}/${folder}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${JZ_ROOT}/${folder}/*.h)
  file(GLOB extra CONFIGURE_DEPENDS ${JZ_ROOT}/${folder}/*.ui ${JZ_ROOT}/${folder}/*/*.cpp
       ${JZ_ROOT}/${folder}/*/*.h ${JZ_ROOT}/${folder}/*/*.ui)
  set(all ${srcs} ${hdrs} ${extra})
  list(FILTER all EXCLUDE REGEX "/app/main\\.cpp$")
  if(NOT folder MATCHES "/ui$")
    list(FILTER all EXCLUDE REGEX "^${JZ_ROOT}/${folder}/ui/")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# A library's files compile in groups of JZ_UNITY_BATCH as one (a unity build), except those of
# JZ_LIB_FILES_ON_THEIR_OWN (paths below the source root), whose file-local names would meet another file's.
set(JZ_UNITY_BATCH 12)
set(JZ_LIB_FILES_ON_THEIR_OWN
    app/pages/canopen_pdo.cpp
    app/pages/canopen_sdo.cpp
    app/pages/debug_sending.cpp
    app/pages/firmware_upgrade.cpp
    app/pages/param_read.cpp
    app/pages/param_write.cpp
    engine/data_center.cpp
    tasks/calibration_motor_wren_task.cpp
    tasks/calibration_output_task.cpp
    tasks/firmware_upgrade_can_task.cpp
    tasks/firmware_upgrade_uart_task.cpp
    tasks/read_version_can_task.cpp
    tasks/read_version_task.cpp
    tasks/scan_device_task.cpp
    tasks/write_param_can_task.cpp
    tasks/write_param_task.cpp
    tools/uart_datalist_send_widget.cpp
    transport/fdcan_datapath.cpp)
function(jz_unity_library target)
  if(NOT JZ_UNITY_LIBS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${JZ_UNITY_BATCH})
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${JZ_ROOT} ${src})
    if(rel IN_LIST JZ_LIB_FILES_ON_THEIR_OWN)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# jz_<name> from the folder's sources; `name` is the folder with "/" as "_" (canopen/ui: jz_canopen_ui).
function(jz_folder_library folder)
  jz_folder_sources(${folder} srcs)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    return()
  endif()
  string(REPLACE "/" "_" name ${folder})
  set(target jz_${name})
  add_library(${target} STATIC ${srcs})
  jz_unity_library(${target} ${srcs})
  target_include_directories(${target} PUBLIC ${JZ_ROOT})
  target_compile_options(${target} PRIVATE ${JZ_WARNINGS})
  target_link_libraries(${target} PUBLIC jz_engine ${JZ_QT_LIBRARIES} QCustomPlotQt6::QCustomPlotQt6
                        PkgConfig::LIBUSB Threads::Threads)
  if(EXISTS ${JZ_ROOT}/${folder}/extra.cmake)
    include(${JZ_ROOT}/${folder}/extra.cmake)
  endif()
  set_property(GLOBAL APPEND PROPERTY JZ_FOLDER_LIBRARIES ${target})
endfunction()

# Every folder library (and jz_engine_qt) links the libraries of JZ_USES_<name> that exist; then the
# links must form layers: a cycle stops the configuration.
function(jz_link_folder_libraries)
  get_property(libs GLOBAL PROPERTY JZ_FOLDER_LIBRARIES)
  list(APPEND libs jz_engine_qt)
  foreach(lib ${libs})
    string(REGEX REPLACE "^jz_" "" name ${lib})
    if(NOT DEFINED JZ_USES_${name})
      message(FATAL_ERROR "${lib}: no place in the layers: add it to JZ_LAYER_ORDER and JZ_USES_${name} "
                          "in cmake/JzTargets.cmake")
    endif()
    foreach(used ${JZ_USES_${name}})
      if(TARGET jz_${used})
        target_link_libraries(${lib} PUBLIC jz_${used})
      endif()
    endforeach()
  endforeach()
  jz_check_layers("${libs}")
endfunction()

# Fails the configuration when the links among the folder libraries (as the targets have them, so links
# added by a folder's extra.cmake count too) form a cycle; the message names the cycle.
function(jz_check_layers libs)
  foreach(lib ${libs})
    get_target_property(links ${lib} LINK_LIBRARIES)
    set(edges_${lib})
    foreach(link ${links})
      if(link IN_LIST libs)
        list(APPEND edges_${lib} ${link})
      endif()
    endforeach()
    set(state_${lib} 0)  # 0 unseen, 1 on the current path, 2 done
  endforeach()
  # Iterative depth-first search; `path` is the current chain of libraries.
  foreach(start ${libs})
    if(NOT state_${start} EQUAL 0)
      continue()
    endif()
    set(path ${start})
    set(state_${start} 1)
    set(next_${start} 0)
    while(path)
      list(GET path -1 top)
      list(LENGTH edges_${top} count)
      if(next_${top} LESS count)
        list(GET edges_${top} ${next_${top}} child)
        math(EXPR next_${top} "${next_${top}} + 1")
        if(state_${child} EQUAL 1)
          list(FIND path ${child} at)
          list(SUBLIST path ${at} -1 cycle)
          list(APPEND cycle ${child})
          list(JOIN cycle " -> " text)
          message(FATAL_ERROR "the folder libraries link in a cycle: ${text}")
        elseif(state_${child} EQUAL 0)
          set(state_${child} 1)
          set(next_${child} 0)
          list(APPEND path ${child})
        endif()
      else()
        set(state_${top} 2)
        list(POP_BACK path)
      endif()
    endwhile()
  endforeach()
endfunction()

function(jz_all_libraries out)
  get_property(libs GLOBAL PROPERTY JZ_FOLDER_LIBRARIES)
  set(${out} ${libs} jz_engine_qt jz_engine PARENT_SCOPE)
endfunction()

# The layers that are built: all of JZ_LAYER_ORDER, or its lower part up to JZ_TOP_LAYER when that is set.
function(jz_built_layers out)
  set(layers ${JZ_LAYER_ORDER})
  if(JZ_TOP_LAYER)
    list(FIND layers ${JZ_TOP_LAYER} top)
    if(top LESS 0)
      message(FATAL_ERROR "JZ_TOP_LAYER=${JZ_TOP_LAYER} is none of the layers: ${JZ_LAYER_ORDER}")
    endif()
    math(EXPR count "${top} + 1")
    list(SUBLIST layers 0 ${count} layers)
  endif()
  set(${out} ${layers} PARENT_SCOPE)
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

# Every target that builds the main window's files (jz_app, the window tests, the window benchmarks) in the
# same configuration precompiles app/mainwindow.h and the generated form once, in jz_app: parsing them
# (most of Qt Widgets and of the project) is most of each such file's compile time. Only the files that
# include the window, the form or a test header that does get the precompiled header; the others compile as
# they are. Called at the end of the top-level CMakeLists.txt, when every target exists.
function(jz_window_precompiled_header)
  if(NOT TARGET jz_app OR NOT JZ_WINDOW_PCH)
    return()
  endif()
  set(window_headers mainwindow mainform ui_mainwindow)
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${JZ_ROOT}/app/*.h ${JZ_ROOT}/tests/*.h ${JZ_ROOT}/bench/*.h)
  foreach(h ${helpers})
    file(STRINGS ${h} hits REGEX "#include [<\"]([^\">]*/)?(mainwindow|mainform|ui_mainwindow)\\.h[\">]")
    if(hits)
      get_filename_component(stem ${h} NAME_WE)
      list(APPEND window_headers ${stem})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES window_headers)
  list(JOIN window_headers "|" alternatives)
  set(window_include "#include [<\"]([^\">]*/)?(${alternatives})\\.h[\">]")

  # The form through app/mainform.h: the form compiler of every target scans the generated header for
  # ui_*.h names and would look for app/mainwindow.ui beside it.
  target_precompile_headers(jz_app PRIVATE <app/mainwindow.h> <app/mainform.h>)
  jz_compiled_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    jz_target_source_paths(${target} sources)
    set(uses_window OFF)
    set(plain)
    foreach(src ${sources})
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      set(hits)
      if(EXISTS ${src})  # generated sources (resources) are plain
        file(STRINGS ${src} hits REGEX "${window_include}")
      endif()
      if(hits)
        set(uses_window ON)
      else()
        list(APPEND plain ${src})
      endif()
    endforeach()
    if(NOT uses_window)
      continue()
    endif()
    if(NOT target STREQUAL jz_app)
      target_precompile_headers(${target} REUSE_FROM jz_app)
      # The moc output of a test or benchmark program includes what it needs (mostly nothing): loading the
      # window's precompiled header would cost it more than it saves.
      get_target_property(bin ${target} BINARY_DIR)
      set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    if(plain)
      set_source_files_properties(${plain} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# The targets below a directory that compile sources: programs and libraries.
function(jz_compiled_targets_below dir out)
  jz_targets_below(${dir} all)
  set(found)
  foreach(target ${all})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A target's sources as absolute paths.
function(jz_target_source_paths target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(paths)
  foreach(src ${sources})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    list(APPEND paths ${src})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# All build-system targets of a directory and of its subdirectories.
function(jz_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    jz_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
