# The drive's own EDS, loaded at start as ":/source/JZ-Heron_V1.0.eds".
qt_add_resources(${target} canopen_eds
  PREFIX /source
  BASE ${JZ_ROOT}/resources
  FILES ${JZ_ROOT}/resources/JZ-Heron_V1.0.eds)
