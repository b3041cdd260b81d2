# The installer's data folder, assembled in the build tree as it is installed:
# share/deskra-bazaro/{ui/gzell.ui, icons/bzo<size>.png,
# po/<language>/LC_MESSAGES/bazaro-installer.mo, docs/generated/license.html}.
# Icons are drawn, catalogues compiled and the licence page put together at
# build time from the sources under icons/, po/ and docs/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(MSGFMT msgfmt REQUIRED)

set(BAZARO_DATA_DIR ${PROJECT_BINARY_DIR}/share/deskra-bazaro)
set(data_outputs)

add_custom_command(OUTPUT ${BAZARO_DATA_DIR}/ui/gzell.ui
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/ui/gzell.ui ${BAZARO_DATA_DIR}/ui/gzell.ui
  DEPENDS ${PROJECT_SOURCE_DIR}/ui/gzell.ui)
list(APPEND data_outputs ${BAZARO_DATA_DIR}/ui/gzell.ui)

set(icon_sizes 256 128 64 48 32 16)
set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files ${BAZARO_DATA_DIR}/icons/bzo${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/icons/make_icons.py ${BAZARO_DATA_DIR}/icons ${icon_sizes}
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/make_icons.py)
list(APPEND data_outputs ${icon_files})

# The licence page the About window opens: the program's notice and those of
# the libraries it links, with the full licence texts from docs/licenses/.
file(GLOB licence_texts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/licenses/*.txt)
add_custom_command(OUTPUT ${BAZARO_DATA_DIR}/docs/generated/license.html
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/docs/make_license.py ${PROJECT_SOURCE_DIR}/docs/license.html.in
          ${PROJECT_SOURCE_DIR}/docs/licenses ${BAZARO_DATA_DIR}/docs/generated/license.html
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/make_license.py ${PROJECT_SOURCE_DIR}/docs/license.html.in ${licence_texts})
list(APPEND data_outputs ${BAZARO_DATA_DIR}/docs/generated/license.html)

file(GLOB catalogues CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
foreach(po ${catalogues})
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${BAZARO_DATA_DIR}/po/${lang}/LC_MESSAGES/bazaro-installer.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BAZARO_DATA_DIR}/po/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT} --check-format -o ${mo} ${po}
    DEPENDS ${po})
  list(APPEND data_outputs ${mo})
endforeach()

add_custom_target(gzell-data ALL DEPENDS ${data_outputs})

# cmake --install: the program in bin/, its data folder in share/deskra-bazaro
# (where the program looks when deskra_bazaro_datadir is not set).
include(GNUInstallDirs)
install(DIRECTORY ${BAZARO_DATA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/deskra-bazaro)
# The feedback reporter lives in the data folder's feedback/ (where the
# installer starts it), in the build tree as installed.
if(TARGET qlp)
  add_custom_command(OUTPUT ${BAZARO_DATA_DIR}/feedback/qlp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BAZARO_DATA_DIR}/feedback
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qlp> ${BAZARO_DATA_DIR}/feedback/qlp
    DEPENDS qlp)
  add_custom_target(qlp-data ALL DEPENDS ${BAZARO_DATA_DIR}/feedback/qlp)
  install(TARGETS qlp RUNTIME DESTINATION ${CMAKE_INSTALL_DATADIR}/deskra-bazaro/feedback)
endif()
