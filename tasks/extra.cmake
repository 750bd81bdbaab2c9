# The calibration tables must match the drive's to the last bit: no fused multiply-add may merge a
# product and a sum that the computation rounds one at a time.
set_source_files_properties(${JZ_ROOT}/tasks/cal_math.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
