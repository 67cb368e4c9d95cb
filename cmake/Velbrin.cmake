# Helpers shared by every CMakeLists.txt of the project.

include(GenerateExportHeader)

# --- Targets and layers --------------------------------------------------------
# Every library and program of the project is made by velbrin_library() or
# velbrin_program() (tests by velbrin_test(), which calls velbrin_program()).
# Both go through _velbrin_target(), which
#  - records the target's layer (checked once everything is defined, see
#    velbrin_check_layers() below);
#  - gives the target only its own include root: a folder of the build tree that
#    holds the target's source folder under its path from the top (a link), so
#    "platform/files/rootpath.h" is found by the targets that link platform_files
#    and by no other;
#  - for a shared library: hides every symbol that is not marked for export and
#    generates the export header "<name>_export.h" (macro <NAME>_EXPORT);
#  - refuses a source file that does not exist.
#
# Layers, from the bottom up, and what each may link:
#   platform  platform
#   outside   platform outside
#   kernel    platform kernel (and no Qt at all)
#   engine    platform outside kernel engine (no Qt Widgets, no platform_ui)
#   controls  platform outside kernel engine controls
#   program   everything but tools and tests
#   tool      everything but tests
#   test      everything
set(VELBRIN_LAYERS platform outside kernel engine controls program tool test)
set(_velbrin_allowed_platform platform)
set(_velbrin_allowed_outside platform outside)
set(_velbrin_allowed_kernel platform kernel)
set(_velbrin_allowed_engine platform outside kernel engine)
set(_velbrin_allowed_controls platform outside kernel engine controls)
set(_velbrin_allowed_program platform outside kernel engine controls program)
set(_velbrin_allowed_tool platform outside kernel engine controls program tool)
set(_velbrin_allowed_test ${VELBRIN_LAYERS})

# The warnings every target of the project compiles with (the last three are
# GCC's own; clang builds only the fuzz preset).
set(VELBRIN_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
  -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELBRIN_WARNINGS -Wduplicated-cond -Wlogical-op -Wuseless-cast)
endif()

# velbrin_library(NAME <target> LAYER <layer> TYPE SHARED|STATIC|OBJECT|INTERFACE
#                 [SOURCES <file>...] [PUBLIC_DEPS <target>...] [PRIVATE_DEPS <target>...]
#                 [BUNDLE_ID <identifier>] [RESOURCES <file>...] [RESOURCE_BASE <folder>]
#                 [OWN_INCLUDE_ROOT] [NO_FRAMEWORK])
# BUNDLE_ID names the bundle the code belongs to (QXLOCALESTRING); RESOURCES are
# compiled in under ":/<BUNDLE_ID>/", relative to RESOURCE_BASE (default: the
# current source folder). OWN_INCLUDE_ROOT also publishes the source folder
# itself, for a library whose headers include each other by paths relative to
# it ("QxCell/QxTextCell.h"). Shared libraries of the layers below the programs
# are built into the main application's Frameworks folder unless NO_FRAMEWORK.
function(velbrin_library)
  cmake_parse_arguments(L "OWN_INCLUDE_ROOT;NO_FRAMEWORK" "NAME;LAYER;TYPE;BUNDLE_ID;RESOURCE_BASE"
    "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;RESOURCES" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velbrin_library(${L_NAME}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT L_TYPE MATCHES "^(SHARED|STATIC|OBJECT|INTERFACE)$")
    message(FATAL_ERROR "velbrin_library(${L_NAME}): TYPE must be SHARED, STATIC, OBJECT or INTERFACE")
  endif()
  _velbrin_check_sources(${L_NAME} ${L_SOURCES} ${L_RESOURCES})
  add_library(${L_NAME} ${L_TYPE} ${L_SOURCES})
  _velbrin_target(${L_NAME} ${L_LAYER} "${L_OWN_INCLUDE_ROOT}")
  if(L_TYPE STREQUAL "INTERFACE")
    target_link_libraries(${L_NAME} INTERFACE ${L_PUBLIC_DEPS})
    return()
  endif()
  target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  if(L_TYPE STREQUAL "SHARED")
    _velbrin_export_header(${L_NAME})
    if(NOT L_NO_FRAMEWORK AND L_LAYER MATCHES "^(platform|outside|engine|controls)$")
      velbrin_bundle_framework(TARGET ${L_NAME} BUNDLE_NAME VelbrinTarvonZd)
    endif()
  endif()
  _velbrin_bundle_parts(${L_NAME} "${L_BUNDLE_ID}" "${L_RESOURCE_BASE}" "${L_RESOURCES}")
endfunction()

# velbrin_program(NAME <target> LAYER program|tool|test SOURCES <file>...
#                 [DEPS <target>...] [BUNDLE_ID <identifier>] [RESOURCES <file>...]
#                 [RESOURCE_BASE <folder>])
# An executable; programs become bundles with velbrin_bundle().
function(velbrin_program)
  cmake_parse_arguments(P "" "NAME;LAYER;BUNDLE_ID;RESOURCE_BASE" "SOURCES;DEPS;RESOURCES" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velbrin_program(${P_NAME}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT P_LAYER MATCHES "^(program|tool|test)$")
    message(FATAL_ERROR "velbrin_program(${P_NAME}): LAYER must be program, tool or test")
  endif()
  _velbrin_check_sources(${P_NAME} ${P_SOURCES} ${P_RESOURCES})
  add_executable(${P_NAME} ${P_SOURCES})
  if(VELBRIN_TSAN)
    # Qt's vfork-style process starts and ThreadSanitizer, see the file.
    target_sources(${P_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tsan_clone.cpp)
  endif()
  _velbrin_target(${P_NAME} ${P_LAYER} "")
  target_link_libraries(${P_NAME} PRIVATE ${P_DEPS})
  _velbrin_bundle_parts(${P_NAME} "${P_BUNDLE_ID}" "${P_RESOURCE_BASE}" "${P_RESOURCES}")
endfunction()

function(_velbrin_check_sources name)
  foreach(source ${ARGN})
    if(source MATCHES "^\\$<")  # a generator expression: known at generation
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT EXISTS "${path}" AND NOT source MATCHES "_autogen/|${CMAKE_BINARY_DIR}")
      message(FATAL_ERROR "${name}: source file ${source} does not exist (${path})")
    endif()
  endforeach()
endfunction()

function(_velbrin_target name layer own_root)
  if(NOT layer IN_LIST VELBRIN_LAYERS)
    message(FATAL_ERROR "${name}: LAYER must be one of ${VELBRIN_LAYERS}, not '${layer}'")
  endif()
  set_property(GLOBAL APPEND PROPERTY VELBRIN_TARGETS ${name})
  set_target_properties(${name} PROPERTIES VELBRIN_LAYER ${layer})

  # The target's include root, <build>/include/<name>/, filled with links to the
  # target's own headers once every target is defined (_velbrin_publish_headers).
  set(root "${CMAKE_BINARY_DIR}/include/${name}")
  file(MAKE_DIRECTORY "${root}")
  set_target_properties(${name} PROPERTIES VELBRIN_OWN_ROOT "${own_root}")
  # (DEFER reads its arguments when it calls: the name is written in now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _velbrin_plain_link_items [[${name}]])")
  get_target_property(type ${name} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  endif()
  target_include_directories(${name} ${scope} "${root}")
  if(own_root)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/include-own/${name}")
    target_include_directories(${name} ${scope} "${CMAKE_BINARY_DIR}/include-own/${name}")
  endif()
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${name} PRIVATE ${VELBRIN_WARNINGS})
    if(VELBRIN_WERROR)
      target_compile_options(${name} PRIVATE -Werror)
    endif()
    # Searched after every other folder: a header of the project that the
    # target's links do not publish stops the build with the target it
    # belongs to (_velbrin_publish_headers writes them).
    target_compile_options(${name} PRIVATE "-idirafter${CMAKE_BINARY_DIR}/include-unlinked")
    # Engines never include Qt Widgets, kernel code no Qt at all, not even
    # through Qt's include root: a folder of headers that stop the build with
    # the rule stands before every other include folder.
    if(layer MATCHES "^(engine|kernel)$")
      _velbrin_forbidden_headers(${layer} forbidden)
      target_include_directories(${name} BEFORE PRIVATE "${forbidden}")
    endif()
  endif()
  # A shared library resolves every symbol it uses at its own link: a missing
  # link fails there, not in whatever program loads the library first. (The
  # fuzz preset's clang leaves the sanitizers' symbols to the program.)
  if(type STREQUAL "SHARED_LIBRARY" AND NOT VELBRIN_FUZZ)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# The folder of forbidden Qt headers of a layer: for engine targets the Widgets
# modules, for kernel targets every Qt module, each header under the names it
# is reachable by through an include folder (<QtWidgets/QWidget>,
# <qt6/QtWidgets/QWidget>, <x86_64-linux-gnu/qt6/QtWidgets/QWidget>). Written
# once a build tree and Qt version.
function(_velbrin_forbidden_headers layer out)
  set(folder "${CMAKE_BINARY_DIR}/include-forbidden/${layer}")
  set(${out} "${folder}" PARENT_SCOPE)
  set(qt_root "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}")
  set(stamp "${folder}/.written-for-${Qt6_VERSION}")
  if(EXISTS "${stamp}")
    return()
  endif()
  file(REMOVE_RECURSE "${folder}")
  if(layer STREQUAL "engine")
    file(GLOB modules LIST_DIRECTORIES true RELATIVE "${qt_root}" "${qt_root}/Qt*Widgets" "${qt_root}/QtPrintSupport")
    set(rule "engine targets never include Qt Widgets")
  else()
    file(GLOB modules LIST_DIRECTORIES true RELATIVE "${qt_root}" "${qt_root}/Qt*")
    set(rule "kernel targets hold no Qt at all")
  endif()
  file(RELATIVE_PATH from_system "/usr/include" "${qt_root}")
  foreach(module ${modules})
    if(NOT IS_DIRECTORY "${qt_root}/${module}")
      continue()
    endif()
    file(GLOB headers LIST_DIRECTORIES false RELATIVE "${qt_root}/${module}" "${qt_root}/${module}/*")
    foreach(header ${headers})
      set(text "#error \"Layer rule: ${rule} (${module}/${header}); see docs/architecture.md, Layers\"\n")
      foreach(prefix "" "qt6/" "${from_system}/")
        file(WRITE "${folder}/${prefix}${module}/${header}" "${text}")
      endforeach()
    endforeach()
  endforeach()
  file(WRITE "${stamp}" "")
endfunction()

# The headers a target owns: those among its sources and the header beside
# each of its source files (same name, ending .h or .hpp).
function(_velbrin_owned_headers target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(headers)
  foreach(source ${sources})
    if(source MATCHES "^\\$<" OR NOT source)
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    if(path MATCHES "\\.(h|hpp)$")
      list(APPEND headers "${path}")
    elseif(path MATCHES "\\.(c|cc|cpp|cxx)$")
      get_filename_component(dir "${path}" DIRECTORY)
      get_filename_component(stem "${path}" NAME_WLE)
      foreach(ending h hpp)
        if(EXISTS "${dir}/${stem}.${ending}")
          list(APPEND headers "${dir}/${stem}.${ending}")
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# Makes <root> hold exactly links <relative path> -> <header>: stale links (a
# header that left the target, the whole-folder links of earlier build trees)
# are removed, never followed.
function(_velbrin_sync_links root base)
  set(wanted)
  foreach(header ${ARGN})
    file(RELATIVE_PATH relative "${base}" "${header}")
    if(relative MATCHES "^\\.\\./")
      continue()  # outside the folder the paths are taken from
    endif()
    list(APPEND wanted "${relative}")
    set(target_of_${relative} "${header}")
  endforeach()
  # A link standing for a whole folder on the way to a wanted link goes.
  foreach(relative ${wanted})
    set(path "${root}")
    string(REPLACE "/" ";" parts "${relative}")
    list(POP_BACK parts)
    foreach(part ${parts})
      set(path "${path}/${part}")
      if(IS_SYMLINK "${path}" OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"))
        file(REMOVE "${path}")
      endif()
    endforeach()
  endforeach()
  # Links to folders are listed, not followed.
  file(GLOB_RECURSE present LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  foreach(relative ${present})
    if(IS_SYMLINK "${root}/${relative}")
      if(NOT relative IN_LIST wanted)
        file(REMOVE "${root}/${relative}")
      endif()
    endif()
  endforeach()
  foreach(relative ${wanted})
    set(link "${root}/${relative}")
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" current)
      if(current STREQUAL target_of_${relative})
        continue()
      endif()
      file(REMOVE "${link}")
    endif()
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${target_of_${relative}}" "${link}" SYMBOLIC)
  endforeach()
endfunction()

# Fills every target's include root with its own headers, under their paths
# from the top ("platform/files/rootpath.h"), and with OWN_INCLUDE_ROOT also
# under their paths from the target's folder ("QxCell/QxTextCell.h").
function(_velbrin_publish_headers)
  get_property(targets GLOBAL PROPERTY VELBRIN_TARGETS)
  set(all_headers)
  foreach(target ${targets})
    _velbrin_owned_headers(${target} headers)
    foreach(header ${headers})
      list(APPEND all_headers "${header}")
      list(APPEND owners_of_${header} ${target})
    endforeach()
    _velbrin_sync_links("${CMAKE_BINARY_DIR}/include/${target}" "${CMAKE_SOURCE_DIR}" ${headers})
    get_target_property(own_root ${target} VELBRIN_OWN_ROOT)
    if(own_root)
      get_target_property(source_dir ${target} SOURCE_DIR)
      _velbrin_sync_links("${CMAKE_BINARY_DIR}/include-own/${target}" "${source_dir}" ${headers})
    endif()
  endforeach()
  # The stand-ins found when a target includes a header it does not link.
  set(unlinked "${CMAKE_BINARY_DIR}/include-unlinked")
  list(REMOVE_DUPLICATES all_headers)
  set(written)
  foreach(header ${all_headers})
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${header}")
    if(relative MATCHES "^\\.\\./")
      continue()
    endif()
    list(JOIN owners_of_${header} ", " owners)
    set(text "#error \"Include rule: ${relative} belongs to ${owners}; a target includes only the headers of the targets it links (docs/architecture.md, Layers)\"\n")
    set(path "${unlinked}/${relative}")
    set(current "")
    if(EXISTS "${path}")
      file(READ "${path}" current)
    endif()
    if(NOT current STREQUAL text)
      file(WRITE "${path}" "${text}")
    endif()
    list(APPEND written "${relative}")
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE "${unlinked}" "${unlinked}/*")
  foreach(relative ${present})
    if(NOT relative IN_LIST written)
      file(REMOVE "${unlinked}/${relative}")
    endif()
  endforeach()
endfunction()

# Hidden symbols and the generated export header of a shared library.
function(_velbrin_export_header name)
  string(TOLOWER "${name}" lower)
  string(TOUPPER "${name}" upper)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  generate_export_header(${name} BASE_NAME ${upper}
    EXPORT_FILE_NAME "${CMAKE_BINARY_DIR}/include/${name}/${lower}_export.h")
endfunction()

function(_velbrin_bundle_parts name bundle_id base resources)
  if(resources)
    if(NOT bundle_id)
      message(FATAL_ERROR "${name}: RESOURCES need a BUNDLE_ID")
    endif()
    if(NOT base)
      set(base ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    velbrin_resources(TARGET ${name} IDENTIFIER ${bundle_id} BASE ${base} FILES ${resources})
  elseif(bundle_id)
    velbrin_bundle_id(TARGET ${name} IDENTIFIER ${bundle_id})
  endif()
endfunction()

# The targets a target reaches through its link lists, ours and imported ones,
# with the chain that reaches each: <out>_targets and <out>_via_<target>.
function(_velbrin_link_tokens target out)
  set(tokens)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${target} TYPE)
    if(property STREQUAL "LINK_LIBRARIES" AND type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(list ${target} ${property})
    if(list)
      _velbrin_link_list_items("${list}" items)
      list(APPEND tokens ${items_links} ${items_objects})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES tokens)
  set(${out} ${tokens} PARENT_SCOPE)
endfunction()

# One step of a breadth-first walk over link lists, in the caller's scope: the
# targets given that are not yet in `seen` join it and `queue`, each with
# via_<target>, the chain that reached it through the caller's `current`.
macro(_velbrin_queue_unseen)
  foreach(dep ${ARGN})
    if(NOT dep IN_LIST seen)
      list(APPEND seen ${dep})
      list(APPEND queue ${dep})
      set(via_${dep} "${via_${current}} -> ${dep}")
    endif()
  endforeach()
endmacro()

# velbrin_check_layers(): called once at the end of the top-level list. Fails the
# configuration when a target's link closure breaks its layer's rules.
function(velbrin_check_layers)
  get_property(targets GLOBAL PROPERTY VELBRIN_TARGETS)
  set(errors)
  foreach(target ${targets})
    get_target_property(layer ${target} VELBRIN_LAYER)
    get_target_property(checked ${target} VELBRIN_LINK_ITEMS_CHECKED)
    if(NOT checked)  # a target of the folder that calls this function
      _velbrin_plain_link_items(${target})
    endif()
    get_target_property(plain ${target} VELBRIN_PLAIN_LINK_ITEMS)
    if(NOT plain)
      set(plain)
    endif()
    foreach(item ${plain})
      if(TARGET "${item}")
        continue()  # one of ours, defined after the folder that links it
      endif()
      list(APPEND errors "  ${target} (${layer}): links '${item}', which is no target: link items are targets (Qt6::Widgets, not Qt6Widgets), so that the layer rules see them")
    endforeach()
    # Breadth-first over the link lists, remembering how each target was reached.
    set(queue ${target})
    set(seen ${target})
    set(via_${target} ${target})
    while(queue)
      list(POP_FRONT queue current)
      _velbrin_link_tokens(${current} next)
      _velbrin_queue_unseen(${next})
    endwhile()
    list(REMOVE_ITEM seen ${target})
    foreach(dep ${seen})
      get_target_property(dep_layer ${dep} VELBRIN_LAYER)
      set(problem "")
      if(dep_layer AND NOT dep_layer IN_LIST _velbrin_allowed_${layer})
        set(problem "${layer} targets may not link ${dep_layer} targets")
      elseif(layer MATCHES "^(engine|kernel)$" AND (dep MATCHES "^Qt6?::.*Widgets$" OR dep STREQUAL "platform_ui"))
        set(problem "${layer} targets never link Qt Widgets or the platform's ui kit")
      elseif(layer STREQUAL "kernel" AND dep MATCHES "^Qt6?::")
        set(problem "kernel targets hold no Qt at all")
      endif()
      if(problem)
        list(APPEND errors "  ${target} (${layer}): ${via_${dep}}: ${problem}")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(JOIN errors "\n" text)
    message(FATAL_ERROR "Layer rules broken:\n${text}")
  endif()
  _velbrin_check_single_copies()
  _velbrin_publish_headers()
endfunction()

# --- One copy of each static library a program -----------------------------------
# A static (or object) library's code is copied into every binary that links it:
# a program and each shared library it loads. Should two of them hold it, the
# program runs with two copies of its globals, singletons and vtables (an ODR
# violation that AddressSanitizer stops at start-up). That happens when a shared
# library lists a static library among its PUBLIC links (its consumers link it
# again), or when two shared libraries each link it. The check below walks, for
# every program and shared library, what its own link puts in and what it loads,
# and refuses a static library held twice.

# The targets named by a link list (generator expressions are searched for the
# target names they hold), in two kinds: <out>_links (items of the link, whose
# own interface links follow them) and <out>_objects (object files named by
# $<TARGET_OBJECTS:...>, put into whatever links the list).
function(_velbrin_link_list_items list out)
  set(links)
  set(objects)
  foreach(item ${list})
    set(kind links)
    set(pattern "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)?")
    if(item MATCHES "\\$<TARGET_OBJECTS:")
      # Only the library named, not the conditions around it.
      set(kind objects)
      string(REGEX MATCHALL "TARGET_OBJECTS:(\\$<TARGET_NAME:)?${pattern}" item "${item}")
      string(REGEX REPLACE "TARGET_OBJECTS:(\\$<TARGET_NAME:)?" "" item "${item}")
    endif()
    string(REGEX MATCHALL "${pattern}" words "${item}")
    foreach(word ${words})
      if(TARGET ${word})
        get_target_property(aliased ${word} ALIASED_TARGET)
        if(aliased)
          set(word ${aliased})
        endif()
        list(APPEND ${kind} ${word})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES links)
  list(REMOVE_DUPLICATES objects)
  set(${out}_links ${links} PARENT_SCOPE)
  set(${out}_objects ${objects} PARENT_SCOPE)
endfunction()

# Whether a target's code is copied into what links it.
function(_velbrin_is_code_unit target out)
  get_target_property(type ${target} TYPE)
  set(${out} FALSE PARENT_SCOPE)
  if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# What the link of a binary (program or shared library) puts into it and what it
# loads, following CMake's rules: the binary's own links, then the interface
# links of each of them, transitively (a shared library's PUBLIC links, a static
# library's every link); an object library's files go only into the targets
# that link it directly (a static library archives them). Sets on the target:
#   VELBRIN_HOLDS      the static and object libraries copied into it
#   VELBRIN_LOADS      the project's shared libraries on its link
# and VELBRIN_VIA_<library> for each: the chain "binary -> ... -> library".
function(_velbrin_binary_contents binary)
  get_target_property(own ${binary} LINK_LIBRARIES)
  if(NOT own)
    set(own)
  endif()
  _velbrin_link_list_items("${own}" direct)
  set(holds)
  set(loads)
  set(queue ${direct_links})
  set(seen ${binary} ${direct_links})
  foreach(dep ${direct_links})
    set(via_${dep} "${binary} -> ${dep}")
  endforeach()
  foreach(object ${direct_objects})
    list(APPEND holds ${object})
    set(via_${object} "${binary} -> ${object}")
  endforeach()
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(type ${current} TYPE)
    get_target_property(imported ${current} IMPORTED)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND holds ${current})
      if(NOT imported)
        # The object libraries a static library archives.
        get_target_property(archived ${current} LINK_LIBRARIES)
        if(NOT archived)
          set(archived)
        endif()
        _velbrin_link_list_items("${archived}" archive)
        foreach(object ${archive_links} ${archive_objects})
          get_target_property(object_type ${object} TYPE)
          if(object_type STREQUAL "OBJECT_LIBRARY" AND NOT object IN_LIST holds)
            list(APPEND holds ${object})
            set(via_${object} "${via_${current}} -> ${object}")
          endif()
        endforeach()
      endif()
    elseif(type STREQUAL "OBJECT_LIBRARY" AND current IN_LIST direct_links)
      list(APPEND holds ${current})
    elseif(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
      list(APPEND loads ${current})
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT interface)
      continue()
    endif()
    _velbrin_link_list_items("${interface}" next)
    foreach(object ${next_objects})
      if(NOT object IN_LIST holds)
        list(APPEND holds ${object})
        set(via_${object} "${via_${current}} -> ${object}")
      endif()
    endforeach()
    _velbrin_queue_unseen(${next_links})
  endwhile()
  list(REMOVE_DUPLICATES holds)
  set_target_properties(${binary} PROPERTIES VELBRIN_HOLDS "${holds}" VELBRIN_LOADS "${loads}")
  foreach(dep ${holds} ${loads})
    set_target_properties(${binary} PROPERTIES VELBRIN_VIA_${dep} "${via_${dep}}")
  endforeach()
endfunction()

# Fails the configuration when a static or object library reaches a program (or
# a shared library) twice: from two of the binaries of its process.
function(_velbrin_check_single_copies)
  get_property(targets GLOBAL PROPERTY VELBRIN_TARGETS)
  set(binaries)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      list(APPEND binaries ${target})
      _velbrin_binary_contents(${target})
    endif()
  endforeach()
  set(errors)
  foreach(program ${binaries})
    # The binaries of the program's process: itself and every shared library it
    # loads, each with the chain that loads it.
    set(images ${program})
    set(queue ${program})
    set(load_${program} "")
    while(queue)
      list(POP_FRONT queue current)
      get_target_property(loads ${current} VELBRIN_LOADS)
      foreach(library ${loads})
        if(NOT library IN_LIST images)
          list(APPEND images ${library})
          list(APPEND queue ${library})
          get_target_property(chain ${current} VELBRIN_VIA_${library})
          if(load_${current})
            string(REGEX REPLACE "^[^ ]+ -> " "" chain "${chain}")
            set(chain "${load_${current}} -> ${chain}")
          endif()
          set(load_${library} "${chain}")
        endif()
      endforeach()
    endwhile()
    set(reported)
    foreach(image ${images})
      get_target_property(holds ${image} VELBRIN_HOLDS)
      foreach(unit ${holds})
        get_target_property(chain ${image} VELBRIN_VIA_${unit})
        if(image STREQUAL program)
          set(path "linked into ${program}: ${chain}")
        else()
          string(REGEX REPLACE "^[^ ]+ -> " "" chain "${chain}")
          set(path "inside the shared library ${image}: ${load_${image}} -> ${chain}")
        endif()
        if(DEFINED holder_${unit} AND NOT unit IN_LIST reported)
          list(APPEND reported ${unit})
          list(APPEND errors "  ${unit} reaches ${program} twice,\n    ${path_${unit}}\n    ${path}")
        elseif(NOT DEFINED holder_${unit})
          set(holder_${unit} ${image})
          set(path_${unit} "${path}")
        endif()
      endforeach()
    endforeach()
    foreach(image ${images})
      get_target_property(holds ${image} VELBRIN_HOLDS)
      foreach(unit ${holds})
        unset(holder_${unit})
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    list(JOIN errors "\n" text)
    message(FATAL_ERROR "A static library reaches a program twice (two copies of its globals and "
      "vtables): a static library linked by a shared library is one of its PRIVATE links, or is "
      "itself shared when several shared libraries need it (docs/architecture.md, Layers):\n${text}")
  endif()
endfunction()

# Records in VELBRIN_PLAIN_LINK_ITEMS the items of a target's own link lists
# that are no target: a plain library name or a linker flag would link past the
# layer rules. Runs at the end of the folder that defines the target, where the
# imported targets that folder found are known.
function(_velbrin_plain_link_items target)
  set(plain)
  get_target_property(type ${target} TYPE)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    if(property STREQUAL "LINK_LIBRARIES" AND type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(list ${target} ${property})
    if(NOT list)
      continue()
    endif()
    foreach(item ${list})
      # CMake's own wrapping of a private dependency of a static library, and
      # the markers of a link made from another folder.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      # Qt links the object library of a target's compiled-in resources.
      if(item MATCHES "^::@" OR item MATCHES "\\$<TARGET_OBJECTS:")
        continue()
      endif()
      if(NOT TARGET "${item}")
        list(APPEND plain "${item}")
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES VELBRIN_PLAIN_LINK_ITEMS "${plain}" VELBRIN_LINK_ITEMS_CHECKED TRUE)
endfunction()


# With GCC every test program compiles against one precompiled header
# (velbrin_test_pch, tests/support): Google Test and the Qt Core and Widgets
# headers every test program links through velbrin_test_support, parsed once
# in place of once a test program. GCC drops a precompiled header made with
# other options without a word; -Winvalid-pch makes that a warning, so with
# warnings as errors a header the programs no longer share stops the build.
# (clang refuses one made with other macro definitions, and builds only the
# fuzz programs: no precompiled header there.)
set(VELBRIN_PCH_CHECK)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VELBRIN_PCH_CHECK -Winvalid-pch)
endif()

# velbrin_test(NAME <name> LABEL <library> [RESOURCE_LOCK <name>] SOURCES ... LIBS ...)
# One GoogleTest executable (layer test); each test case becomes a CTest test
# labelled by library. RESOURCE_LOCK names something of the shared test session
# that its cases take for themselves (a well-known name on the session bus):
# CTest runs no two tests holding the same lock at once.
#
# The tsan preset (VELBRIN_TSAN) runs every test program under ThreadSanitizer
# but those that link Qt's web engine: Chromium runs threads of its own that are
# not built with the sanitizer and hands work to ours through locks it cannot
# see, so such a program reports the engine's hand-offs, not races of ours. They
# are neither built nor registered there.
function(velbrin_test)
  cmake_parse_arguments(T "" "NAME;LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velbrin_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  velbrin_program(NAME ${T_NAME} LAYER test SOURCES ${T_SOURCES}
    DEPS ${T_LIBS} velbrin_test_support velbrin_test_main GTest::gtest GTest::gmock)
  _velbrin_moc_only_where_needed(${T_NAME} ${T_SOURCES})
  # Kernel code is read without Qt: its tests do not get the shared header
  # (Qt's keyword macros, "slots" among them, would rewrite its headers).
  set(shared_header TRUE)
  foreach(lib ${T_LIBS})
    if(TARGET ${lib})
      get_target_property(lib_layer ${lib} VELBRIN_LAYER)
      if(lib_layer STREQUAL "kernel")
        set(shared_header FALSE)
      endif()
    endif()
  endforeach()
  if(TARGET velbrin_test_pch AND shared_header)
    target_precompile_headers(${T_NAME} REUSE_FROM velbrin_test_pch)
    target_compile_options(${T_NAME} PRIVATE ${VELBRIN_PCH_CHECK})
  endif()
  if(VELBRIN_TSAN AND T_LIBS MATCHES "Qt6::WebEngine")
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # One label a test (a list does not survive the discovery script).
  # The listing runs when ctest starts; a sanitizer build on a busy machine can
  # take far longer than the default 5 s to list its tests.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()

# Turns Qt's meta-object compiler off for a program none of whose sources (nor
# the header beside each) declares a meta-object: most test programs hold none,
# and the compiler's step and its empty output cost a process and a compile a
# program.
function(_velbrin_moc_only_where_needed name)
  get_target_property(source_dir ${name} SOURCE_DIR)
  _velbrin_owned_headers(${name} headers)
  foreach(file ${ARGN} ${headers})
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${source_dir}")
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      file(STRINGS "${path}" declared LIMIT_COUNT 1
        REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|Q_DECLARE_INTERFACE|[.]moc\"|moc_")
      if(declared)
        return()
      endif()
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# velbrin_fuzz_target(NAME <reader> SOURCES <entry point>... LIBS <target>...)
# A fuzz target in tests/fuzz/<reader>/: with VELBRIN_FUZZ (the fuzz preset,
# clang) the libFuzzer program fuzz_<reader>, with the leak checker's
# suppressions of tests/fuzz/leak_suppressions.cpp; otherwise the same entry point
# linked with a replay main, run by CTest over corpus/ and crashes/ as
# fuzz_<reader>_replay (label "fuzz").
function(velbrin_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${F_NAME})
  if(VELBRIN_FUZZ)
    velbrin_program(NAME ${target} LAYER test
      SOURCES ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/leak_suppressions.cpp DEPS ${F_LIBS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    velbrin_program(NAME ${target} LAYER test SOURCES ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp
      DEPS ${F_LIBS})
    add_test(NAME ${target}_replay
      COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/crashes)
    set_tests_properties(${target}_replay PROPERTIES LABELS fuzz ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# --- Bundles -----------------------------------------------------------------
# Programs are assembled as Mac-style bundle folders:
#   ${VELBRIN_BUNDLE_DIR}/VelbrinTarvonZd.app/Contents/{Info.plist, PkgInfo, MacOS/, Resources/, Frameworks/}
# with the monitor nested in the main application's Frameworks folder:
#   .../VelbrinTarvonZd.app/Contents/Frameworks/VelbrinMonitor.app/Contents/...
# Shared libraries (the suite's frameworks) go to the main application's
# Contents/Frameworks; the programs find them through their run path.

# The programs' bundle identifiers; their Info.plist and the code that names
# "the main bundle" use these.
set(VELBRIN_MAIN_BUNDLE_ID "com.velbrin.tarvon" CACHE INTERNAL "")
set(VELBRIN_MONITOR_BUNDLE_ID "com.velbrin.tarvon.monitor" CACHE INTERNAL "")

# The Contents folder of a bundle named <name> (nested in <parent>'s Frameworks
# when a parent is given).
function(_velbrin_bundle_contents out name parent dir)
  if(NOT dir)
    set(dir ${VELBRIN_BUNDLE_DIR})
  endif()
  if(parent)
    set(${out} "${dir}/${parent}.app/Contents/Frameworks/${name}.app/Contents" PARENT_SCOPE)
  else()
    set(${out} "${dir}/${name}.app/Contents" PARENT_SCOPE)
  endif()
endfunction()

# velbrin_bundle(TARGET <exe> BUNDLE_NAME <name> IDENTIFIER <id>
#                [INFO_PLIST <template>] [PARENT_BUNDLE <parent name>]
#                [VERSION <x.y.z>] [AGENT] [RESOURCES <file or folder>...]
#                [BUNDLE_DIR <folder>])
# Makes the executable target <name>.app/Contents/MacOS/<name>, writes the
# bundle's Info.plist and PkgInfo, and names the target's bundle (VB_BUNDLE_ID). INFO_PLIST is a template configured with
# @ONLY and the variables VELBRIN_BUNDLE_NAME, VELBRIN_BUNDLE_EXECUTABLE,
# VELBRIN_BUNDLE_IDENTIFIER and VELBRIN_BUNDLE_VERSION; without one a standard
# list is written (AGENT adds LSUIElement, for a program without a Dock icon).
# PARENT_BUNDLE nests the bundle in that bundle's Contents/Frameworks (the parent
# is named, not a target, so the order of definition does not matter). RESOURCES
# are copied into Contents/Resources after each build. BUNDLE_DIR replaces
# VELBRIN_BUNDLE_DIR (tests). The run path finds libraries in the bundle's own
# Frameworks folder and, when nested, in the parent's.
function(velbrin_bundle)
  cmake_parse_arguments(B "AGENT" "TARGET;BUNDLE_NAME;IDENTIFIER;INFO_PLIST;PARENT_BUNDLE;VERSION;BUNDLE_DIR" "RESOURCES" ${ARGN})
  foreach(required TARGET BUNDLE_NAME IDENTIFIER)
    if(NOT B_${required})
      message(FATAL_ERROR "velbrin_bundle: ${required} is required")
    endif()
  endforeach()
  if(NOT B_VERSION)
    set(B_VERSION ${PROJECT_VERSION})
  endif()
  _velbrin_bundle_contents(contents "${B_BUNDLE_NAME}" "${B_PARENT_BUNDLE}" "${B_BUNDLE_DIR}")
  set(rpath "$ORIGIN/../Frameworks")
  if(B_PARENT_BUNDLE)
    # <parent>.app/Contents/Frameworks/<name>.app/Contents/MacOS -> <parent>'s Frameworks
    list(APPEND rpath "$ORIGIN/../../../../Frameworks")
  endif()
  set_target_properties(${B_TARGET} PROPERTIES
    OUTPUT_NAME ${B_BUNDLE_NAME}
    RUNTIME_OUTPUT_DIRECTORY "${contents}/MacOS"
    BUILD_RPATH "${rpath}"
    INSTALL_RPATH "${rpath}"
    VELBRIN_BUNDLE_CONTENTS "${contents}")
  file(MAKE_DIRECTORY "${contents}/MacOS" "${contents}/Resources" "${contents}/Frameworks")
  # The program's own code belongs to its bundle (QXLOCALESTRING).
  velbrin_bundle_id(TARGET ${B_TARGET} IDENTIFIER ${B_IDENTIFIER})

  set(VELBRIN_BUNDLE_NAME ${B_BUNDLE_NAME})
  set(VELBRIN_BUNDLE_EXECUTABLE ${B_BUNDLE_NAME})
  set(VELBRIN_BUNDLE_IDENTIFIER ${B_IDENTIFIER})
  set(VELBRIN_BUNDLE_VERSION ${B_VERSION})
  if(B_INFO_PLIST)
    configure_file(${B_INFO_PLIST} "${contents}/Info.plist" @ONLY)
  else()
    set(agent "")
    if(B_AGENT)
      set(agent "\n\t<key>LSUIElement</key>\n\t<true/>")
    endif()
    file(CONFIGURE OUTPUT "${contents}/Info.plist" @ONLY CONTENT [=[<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>en</string>
	<key>CFBundleExecutable</key>
	<string>@VELBRIN_BUNDLE_EXECUTABLE@</string>
	<key>CFBundleIdentifier</key>
	<string>@VELBRIN_BUNDLE_IDENTIFIER@</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>@VELBRIN_BUNDLE_NAME@</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>@VELBRIN_BUNDLE_VERSION@</string>
	<key>CFBundleVersion</key>
	<string>@VELBRIN_BUNDLE_VERSION@</string>
	<key>LSMinimumSystemVersion</key>
	<string>10.6</string>@agent@
</dict>
</plist>
]=])
  endif()
  file(WRITE "${contents}/PkgInfo" "APPL????")

  foreach(resource ${B_RESOURCES})
    get_filename_component(resource "${resource}" ABSOLUTE)
    get_filename_component(resource_name "${resource}" NAME)
    if(IS_DIRECTORY "${resource}")
      add_custom_command(TARGET ${B_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${resource}" "${contents}/Resources/${resource_name}")
    else()
      add_custom_command(TARGET ${B_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${resource}" "${contents}/Resources/")
    endif()
  endforeach()
endfunction()

# velbrin_bundle_framework(TARGET <shared library> BUNDLE_NAME <program bundle>
#                          [PARENT_BUNDLE <parent name>] [BUNDLE_DIR <folder>])
# Builds the shared library into the program bundle's Contents/Frameworks; the
# library finds its sibling frameworks through its own folder.
function(velbrin_bundle_framework)
  cmake_parse_arguments(F "" "TARGET;BUNDLE_NAME;PARENT_BUNDLE;BUNDLE_DIR" "" ${ARGN})
  if(NOT F_TARGET OR NOT F_BUNDLE_NAME)
    message(FATAL_ERROR "velbrin_bundle_framework: TARGET and BUNDLE_NAME are required")
  endif()
  _velbrin_bundle_contents(contents "${F_BUNDLE_NAME}" "${F_PARENT_BUNDLE}" "${F_BUNDLE_DIR}")
  set_target_properties(${F_TARGET} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${contents}/Frameworks"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# velbrin_bundle_id(TARGET <target> IDENTIFIER <id>)
# Names the bundle the target's code belongs to: VB_BUNDLE_ID, which
# QXLOCALESTRING (platform/bundles/resources.h) passes as the calling bundle.
function(velbrin_bundle_id)
  cmake_parse_arguments(I "" "TARGET;IDENTIFIER" "" ${ARGN})
  target_compile_definitions(${I_TARGET} PRIVATE VB_BUNDLE_ID="${I_IDENTIFIER}")
endfunction()

# velbrin_resources(TARGET <target> IDENTIFIER <id> [BASE <folder>] FILES <file>...)
# Compiles the files into the target as Qt resources under ":/<id>/", keeping
# their paths relative to BASE (default: the current source folder), e.g.
# BASE resources, FILES resources/Images/x.svg resources/en.lproj/Localizable.strings
# -> ":/<id>/Images/x.svg", ":/<id>/en.lproj/Localizable.strings".
# Also names the target's bundle (velbrin_bundle_id) unless NO_BUNDLE_ID is given
# (a target carrying another bundle's resources, such as a test's main bundle).
function(velbrin_resources)
  cmake_parse_arguments(R "NO_BUNDLE_ID" "TARGET;IDENTIFIER;BASE" "FILES" ${ARGN})
  if(NOT R_BASE)
    set(R_BASE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(R_BASE "${R_BASE}" ABSOLUTE)
  string(MAKE_C_IDENTIFIER "${R_TARGET}_${R_IDENTIFIER}" resource_name)
  qt_add_resources(${R_TARGET} ${resource_name} PREFIX "/${R_IDENTIFIER}" BASE "${R_BASE}" FILES ${R_FILES})
  if(NOT R_NO_BUNDLE_ID)
    velbrin_bundle_id(TARGET ${R_TARGET} IDENTIFIER ${R_IDENTIFIER})
  endif()
endfunction()
