# Helpers shared by every CMakeLists.txt of the project.

# velbrin_test(NAME <name> LABEL <library> SOURCES ... LIBS ...)
# One GoogleTest executable; each test case becomes a CTest test labelled by library.
function(velbrin_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velbrin_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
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
