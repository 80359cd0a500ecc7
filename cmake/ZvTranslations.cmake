# The translation catalogs and the language list of the build: every
# po/<code>.po is compiled into bin/locale/<code>/LC_MESSAGES/zembra.mo beside
# the program, where it looks first (core/Languages.h, TranslationDir), and
# bin/Language.cfg lists the languages on offer. Without a po file the build
# needs no gettext tool and the list holds English alone. The message template
# po/zembra.pot is made by tools/update-po.sh, not by the build.
file(GLOB zv_po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
list(SORT zv_po_files)

set(zv_msgfmt_arg "")
if(zv_po_files)
  find_program(MSGFMT_EXECUTABLE msgfmt)
  if(NOT MSGFMT_EXECUTABLE)
    message(FATAL_ERROR "msgfmt (Debian package gettext) is needed for the catalogs in po/: run tools/deps.sh run")
  endif()
  set(zv_msgfmt_arg -DMSGFMT=${MSGFMT_EXECUTABLE})
endif()

set(zv_program_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(zv_catalog_outputs ${zv_program_dir}/Language.cfg)
set(zv_catalog_codes "")
foreach(po IN LISTS zv_po_files)
  get_filename_component(code ${po} NAME_WE)
  list(APPEND zv_catalog_codes ${code})
  list(APPEND zv_catalog_outputs ${zv_program_dir}/locale/${code}/LC_MESSAGES/zembra.mo)
endforeach()

add_custom_command(
  OUTPUT ${zv_catalog_outputs}
  COMMAND ${CMAKE_COMMAND} -DPO_DIR=${CMAKE_SOURCE_DIR}/po -DOUT_DIR=${zv_program_dir} ${zv_msgfmt_arg}
          -P ${CMAKE_SOURCE_DIR}/cmake/ZvCatalogs.cmake
  DEPENDS ${zv_po_files} ${CMAKE_SOURCE_DIR}/cmake/ZvCatalogs.cmake
  COMMENT "Translation catalogs and language list"
  VERBATIM)
add_custom_target(zv_catalogs ALL DEPENDS ${zv_catalog_outputs})

# Installed: the catalogs where gettext's catalogs live, the list in the
# program's data folder (core/Languages.h, LanguageListDir).
include(GNUInstallDirs)
foreach(code IN LISTS zv_catalog_codes)
  install(FILES ${zv_program_dir}/locale/${code}/LC_MESSAGES/zembra.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${code}/LC_MESSAGES)
endforeach()
install(FILES ${zv_program_dir}/Language.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/zembra)
