# Writes the skeleton of a BPF object: cmake -DBPFTOOL=<bpftool>
# -DOBJECT=<object> -DOUTPUT=<header> -P bpf_skeleton.cmake
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND "${BPFTOOL}" gen skeleton "${OBJECT}" name vb_senders
  OUTPUT_FILE "${OUTPUT}.part" RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "bpftool gen skeleton: ${errors}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
