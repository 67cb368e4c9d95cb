# Checks the product's sources for calls that lose or unbound what they handle,
# for defaults keys written out, and for values whose type is tested by hand:
#   cmake -DSOURCE_DIR=<top of the tree> [-DALLOW=<allow-list>] -P check_source_rules.cmake
# Product sources are the C++ files of the tree but for tests/, tools/, bench/,
# build trees and hidden folders. Each rule below names calls that must not
# appear there; a file may keep one only with a row of the allow-list
# ("<file> | <rule> | <reason>", the reason said), and every row must still
# match a call, so the list stays true.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_source_rules: SOURCE_DIR is not set")
endif()
if(NOT DEFINED ALLOW)
  set(ALLOW "${SOURCE_DIR}/cmake/source_rules_allow.txt")
endif()

# rule name | pattern | what to do instead
set(rules
  "Listing rule|QDirIterator|entryList[ ]*\\(|entryInfoList[ ]*\\(|Qt's listings leave out every name that is not valid UTF-8: list with vb::listHostFolder or vb::listHostTree (platform/files/host_listing.h)"
  "Name rule|QFile::decodeName|QFile::encodeName|a path through QFile::decodeName/encodeName loses a name that is not valid UTF-8: use vb::decodeHostName/encodeHostName (platform/files/host_names.h)"
  "Bound rule|kOwnPlistBound|a property list written within kOwnPlistBound is not bounded by what was read: write a value read from a file with vb::PlistWriteBack or plistWriteBound of its size"
  "Key rule|(boolForKey|integerForKey|doubleForKey|stringForKey|arrayForKey|stringArrayForKey|dictionaryForKey|dataForKey|objectForKey|removeObjectForKey)[ ]*\\([ ]*(QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8|QString)?[ (]*\"|(setBool|setInteger|setDouble|setObject)[ ]*\\([^\"]*,[ ]*(QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8|QString)[ ]*\\([ ]*\"[^\"]*\"[ ]*\\)[ ]*\\)[ ]*(@sc@|$|[)}])|(setBool|setInteger|setDouble|setObject)[ ]*\\([^\"]*,[ ]*\"[^\"]*\"[ ]*\\)[ ]*(@sc@|$|[)}])|a defaults key written out in a call: name it in platform/defaults/keys.h (QxKey) and write the name"
  "Typed read rule|typeId\\(\\)[ ]*[!=]=[ ]*QMetaType::(QString|QVariantMap|QVariantList|QByteArray|QDateTime|Bool)([^A-Za-z]|$)|a value's type tested by hand: read it with vb::read (platform/values/typed_read.h), which answers the fallback for any other type")

# The defaults keys' texts (platform/defaults/keys.h, "QLatin1String name{"text"}"):
# written anywhere else in the product, a key is no longer one name.
set(keysHeader "platform/defaults/keys.h")
if(EXISTS "${SOURCE_DIR}/${keysHeader}")
  file(STRINGS "${SOURCE_DIR}/${keysHeader}" keyLines REGEX "QLatin1String [A-Za-z_0-9]+[{]\"[^\"]+\"[}]" ENCODING UTF-8)
  set(keyTexts "")
  foreach(line IN LISTS keyLines)
    string(REGEX MATCH "[{]\"([^\"]+)\"[}]" found "${line}")
    list(APPEND keyTexts "\"${CMAKE_MATCH_1}\"")
  endforeach()
  if(keyTexts)
    list(JOIN keyTexts "|" keyPattern)
    list(APPEND rules "Key rule|${keyPattern}|the text of a named defaults key: write its name from platform/defaults/keys.h (QxKey)")
  endif()
endif()

# The allow-list's rows: "<file>|<rule>".
set(allowed "")
if(EXISTS "${ALLOW}")
  file(STRINGS "${ALLOW}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ ]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^([^|]+)\\|([^|]+)\\|(.*)$")
      message(FATAL_ERROR "check_source_rules: ${ALLOW}: not \"<file> | <rule> | <reason>\": ${line}")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" path)
    string(STRIP "${CMAKE_MATCH_2}" rule)
    string(STRIP "${CMAKE_MATCH_3}" reason)
    if(reason STREQUAL "")
      message(FATAL_ERROR "check_source_rules: ${ALLOW}: ${path} (${rule}) gives no reason")
    endif()
    list(APPEND allowed "${path}|${rule}")
  endforeach()
endif()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.hpp")
set(faults "")
set(used "")
foreach(source ${sources})
  if(source MATCHES "^(tests|tools|bench|build[^/]*)/" OR source MATCHES "(^|/)\\.")
    continue()
  endif()
  if(source STREQUAL keysHeader)
    continue()  # the keys' own texts
  endif()
  file(READ "${SOURCE_DIR}/${source}" content)
  set(text "")
  foreach(row ${rules})
    string(REPLACE "|" ";" fields "${row}")
    list(POP_FRONT fields name)
    list(POP_BACK fields advice)
    list(JOIN fields "|" pattern)
    if(NOT content MATCHES "${pattern}")
      continue()
    endif()
    if(text STREQUAL "")
      # One list element a line (a ";" or bracket of the code kept out of the list's way:
      # a ";" reads "@sc@").
      string(REPLACE ";" "@sc@" text "${content}")
      string(REPLACE "[" "(" text "${text}")
      string(REPLACE "]" ")" text "${text}")
      string(REPLACE "\\" "/" text "${text}")
      string(REPLACE "\n" ";" text "${text}")
    endif()
    set(lineNumber 0)
    foreach(line IN LISTS text)
      math(EXPR lineNumber "${lineNumber} + 1")
      # Comments name the calls freely.
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(NOT code MATCHES "${pattern}")
        continue()
      endif()
      list(FIND allowed "${source}|${name}" at)
      if(at EQUAL -1)
        string(APPEND faults "${name}: ${source}:${lineNumber}: ${advice}\n")
      else()
        list(APPEND used "${source}|${name}")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(entry ${allowed})
  list(FIND used "${entry}" at)
  if(at EQUAL -1)
    string(REPLACE "|" " | " shown "${entry}")
    string(APPEND faults "Allow-list row that allows nothing (remove it): ${shown}\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Source rules broken:\n${faults}")
endif()
list(LENGTH allowed count)
message(STATUS "check_source_rules: every call allowed (${count} allow-list rows)")
