# Configures and builds the scratch project with one probe; passes when the
# stage named fails with the expected text (or, for STAGE none, when both
# succeed).
file(REMOVE_RECURSE "${PROBE_BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${PROBE_SOURCE}" -B "${PROBE_BINARY}" -G "${GENERATOR}" -DPROBE=${PROBE}
    -DVELBRIN_CMAKE=${VELBRIN_CMAKE} -DQt6_DIR=${Qt6_DIR}
  RESULT_VARIABLE configure_result OUTPUT_VARIABLE configure_out ERROR_VARIABLE configure_out
  TIMEOUT 300)
if(STAGE STREQUAL "configure")
  if(configure_result EQUAL 0)
    message(FATAL_ERROR "probe ${PROBE}: the configuration succeeded; expected it to fail with '${EXPECTED}'")
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${configure_out}")
  if(NOT flat MATCHES "${EXPECTED}")
    message(FATAL_ERROR "probe ${PROBE}: the configuration failed without '${EXPECTED}':\n${configure_out}")
  endif()
  return()
endif()
if(NOT configure_result EQUAL 0)
  message(FATAL_ERROR "probe ${PROBE}: the configuration failed:\n${configure_out}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build "${PROBE_BINARY}"
  RESULT_VARIABLE build_result OUTPUT_VARIABLE build_out ERROR_VARIABLE build_out
  TIMEOUT 300)
if(STAGE STREQUAL "none")
  if(NOT build_result EQUAL 0)
    message(FATAL_ERROR "probe ${PROBE}: the sound project did not build:\n${build_out}")
  endif()
  return()
endif()
if(build_result EQUAL 0)
  message(FATAL_ERROR "probe ${PROBE}: the build succeeded; expected it to fail with '${EXPECTED}'")
endif()
if(NOT build_out MATCHES "${EXPECTED}")
  message(FATAL_ERROR "probe ${PROBE}: the build failed without '${EXPECTED}':\n${build_out}")
endif()
