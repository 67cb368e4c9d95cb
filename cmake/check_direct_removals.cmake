# Refuses direct deletions and renames of files in product code outside the
# platform layer:
#   cmake -DSOURCE_DIR=<top of the tree> [-DALLOWED=<list file>] -P check_direct_removals.cmake
# Every deletion or move of a user's or the system's file goes through the
# removal pinned to the root (platform/files/pinned_removal.h). A call of
# unlink/unlinkat/rmdir, rename/renameat, ::remove/std::remove,
# QFile::remove, QDir::removeRecursively or std::filesystem::remove(_all) in a
# C++ source or header outside platform/, tests/, bench/ and tools/ is an
# error unless the allow list names the file with the number of such calls it
# may hold and the reason; an entry whose file now holds fewer calls is an
# error too (the list is kept exact).
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_direct_removals: SOURCE_DIR is not set")
endif()
if(NOT ALLOWED)
  set(ALLOWED "${SOURCE_DIR}/cmake/direct_removals_allowed.txt")
endif()

# One pattern a kind of call; each may be preceded by anything but a part of
# a longer name or a member access.
set(calls
  "(^|[^A-Za-z0-9_:.>])(::)?unlink(at)?[ ]*\\("
  "(^|[^A-Za-z0-9_:.>])(::)?rmdir[ ]*\\("
  "(^|[^A-Za-z0-9_:.>])(::|std::)?rename(at2?)?[ ]*\\("
  "(^|[^A-Za-z0-9_:.>])(::|std::)remove[ ]*\\("
  "QFile::remove[ ]*\\("
  "removeRecursively[ ]*\\("
  "filesystem::remove(_all)?[ ]*\\(")

# The allow list: "<path> <count> <reason>" a line; "#" starts a comment.
set(allowed_paths "")
file(STRINGS "${ALLOWED}" lines)
foreach(line ${lines})
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([^ ]+) +([0-9]+) +(.+)$")
    message(SEND_ERROR "check_direct_removals: an entry without count and reason: ${line}")
    continue()
  endif()
  list(APPEND allowed_paths "${CMAKE_MATCH_1}")
  set("allowed_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.mm")
set(failed FALSE)
foreach(source ${sources})
  if(source MATCHES "^(platform|tests|bench|tools|build[^/]*)/" OR source MATCHES "(^|/)\\.")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" source_lines)
  set(count 0)
  set(where "")
  set(number 0)
  foreach(text IN LISTS source_lines)
    math(EXPR number "${number} + 1")
    # Comments say what the code does; only code counts.
    string(REGEX REPLACE "//.*$" "" code "${text}")
    foreach(call ${calls})
      if(code MATCHES "${call}")
        math(EXPR count "${count} + 1")
        string(APPEND where "\n  ${source}:${number}: ${text}")
        break()
      endif()
    endforeach()
  endforeach()
  if(DEFINED "allowed_${source}")
    set(limit "${allowed_${source}}")
  else()
    set(limit 0)
  endif()
  if(count GREATER limit)
    message(SEND_ERROR "check_direct_removals: ${source} deletes or renames files directly "
                       "(${count} calls, ${limit} allowed); go through vb::removal:${where}")
    set(failed TRUE)
  elseif(count LESS limit)
    message(SEND_ERROR "check_direct_removals: ${source} holds ${count} direct calls, the allow list says "
                       "${limit}: correct the list")
    set(failed TRUE)
  endif()
  list(REMOVE_ITEM allowed_paths "${source}")
endforeach()
foreach(stale ${allowed_paths})
  message(SEND_ERROR "check_direct_removals: the allow list names ${stale}, which is no source of the tree")
  set(failed TRUE)
endforeach()
if(NOT failed)
  message(STATUS "check_direct_removals: every direct deletion is on the allow list")
endif()
