# The manual (docs/manual/): HTML pages, one per help topic, copied beside
# the program as bin/zve-help/, where it looks first, and installed to
# share/zembra/zve-help/ (core/HelpFile.h, HelpBaseDir).
file(GLOB zv_manual_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/manual/*)
set(zv_manual_outputs "")
foreach(page IN LISTS zv_manual_pages)
  get_filename_component(name ${page} NAME)
  set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/zve-help/${name})
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page} ${out}
                     DEPENDS ${page} VERBATIM)
  list(APPEND zv_manual_outputs ${out})
endforeach()
add_custom_target(zv_manual ALL DEPENDS ${zv_manual_outputs})

include(GNUInstallDirs)
install(FILES ${zv_manual_pages} DESTINATION ${CMAKE_INSTALL_DATADIR}/zembra/zve-help)
