# Compiles the translation catalogs of a po folder for a program folder and
# writes the language list from the catalogs found. Runs in script mode, from
# the build (cmake/ZvTranslations.cmake) and from the tests alike:
#
#   cmake -DPO_DIR=<po folder> -DOUT_DIR=<program folder> [-DMSGFMT=<msgfmt>]
#         -P cmake/ZvCatalogs.cmake
#
# Each PO_DIR/<code>.po becomes OUT_DIR/locale/<code>/LC_MESSAGES/zembra.mo,
# and OUT_DIR/Language.cfg lists English (the texts of the sources, which need
# no catalog) and every code with a catalog, as "code=name". The name is the
# language's own name from the catalog's header field "X-Language-Name".
# Catalogs of languages whose po file is gone are removed, so a language
# leaves the list and the program together.
cmake_minimum_required(VERSION 3.25)

foreach(var PO_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZvCatalogs.cmake needs -D${var}=...")
  endif()
endforeach()
set(domain zembra)
set(list_name Language.cfg)

file(GLOB po_files LIST_DIRECTORIES false "${PO_DIR}/*.po")
list(SORT po_files)
if(po_files AND NOT MSGFMT)
  find_program(MSGFMT msgfmt)
  if(NOT MSGFMT)
    message(FATAL_ERROR "msgfmt (Debian package gettext) is needed for the catalogs in ${PO_DIR}")
  endif()
endif()

# The display name of a catalog: its header field "X-Language-Name". The
# header is the msgstr of the empty msgid; its pieces are joined first, since
# gettext's tools may wrap a field over two of them.
function(zv_language_name po_file code out_var)
  file(READ "${po_file}" text)
  set(name "")
  string(FIND "${text}" "msgid \"\"" start)
  if(start GREATER_EQUAL 0)
    string(SUBSTRING "${text}" ${start} -1 header)
    string(FIND "${header}" "\n\n" end)
    if(end GREATER_EQUAL 0)
      string(SUBSTRING "${header}" 0 ${end} header)
    endif()
    string(REGEX REPLACE "\"[ \t]*\r?\n[ \t]*\"" "" header "${header}")
    if(header MATCHES "X-Language-Name:[ \t]*([^\\\"]*)")
      string(STRIP "${CMAKE_MATCH_1}" name)
    endif()
  endif()
  # "#" starts a comment in the list file: a name holding one would be cut.
  if(name MATCHES "#")
    message(WARNING "${po_file}: X-Language-Name must not contain \"#\"; the list shows \"${code}\"")
    set(name "")
  elseif(name STREQUAL "")
    message(WARNING "${po_file}: the header names no X-Language-Name; the list shows \"${code}\"")
  endif()
  if(name STREQUAL "")
    set(name "${code}")
  endif()
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

set(entries "en=English")
set(codes "")
foreach(po_file IN LISTS po_files)
  get_filename_component(code "${po_file}" NAME_WE)
  # The program chooses languages by two-letter codes only; a catalog under
  # any other name could never be chosen.
  if(NOT code MATCHES "^[a-z][a-z]$")
    message(FATAL_ERROR "${po_file}: a catalog is named by its two-letter language code (de.po)")
  endif()
  set(mo_dir "${OUT_DIR}/locale/${code}/LC_MESSAGES")
  file(MAKE_DIRECTORY "${mo_dir}")
  # Written beside the catalog and renamed, so a failed check leaves the
  # previous catalog in place.
  execute_process(
    COMMAND "${MSGFMT}" --check "--output-file=${mo_dir}/.${domain}.mo.new" "${po_file}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${mo_dir}/.${domain}.mo.new")
    message(FATAL_ERROR "msgfmt rejects ${po_file}:\n${err}")
  endif()
  file(RENAME "${mo_dir}/.${domain}.mo.new" "${mo_dir}/${domain}.mo")
  list(APPEND codes "${code}")
  if(NOT code STREQUAL "en")
    zv_language_name("${po_file}" "${code}" name)
    list(APPEND entries "${code}=${name}")
  endif()
endforeach()

file(GLOB old_catalogs "${OUT_DIR}/locale/*/LC_MESSAGES/${domain}.mo")
foreach(old IN LISTS old_catalogs)
  get_filename_component(old_dir "${old}" DIRECTORY)
  get_filename_component(old_dir "${old_dir}" DIRECTORY)
  get_filename_component(old_code "${old_dir}" NAME)
  if(NOT old_code IN_LIST codes)
    file(REMOVE "${old}")
  endif()
endforeach()

list(JOIN entries "\n" text)
set(text "# Languages on offer, written by the build from the catalogs in po/.\n${text}\n")
set(list_file "${OUT_DIR}/${list_name}")
set(old_text "")
if(EXISTS "${list_file}")
  file(READ "${list_file}" old_text)
endif()
# Left alone when unchanged, so what depends on it is not rebuilt.
if(NOT old_text STREQUAL text)
  file(MAKE_DIRECTORY "${OUT_DIR}")
  file(WRITE "${list_file}.new" "${text}")
  file(RENAME "${list_file}.new" "${list_file}")
endif()
