# What `cmake --install` puts where. Refers to the programs by their target names only.
#   Linux: both programs in bin/, the demo's local service in libexec/kelpmoor/ (out of PATH),
#          a desktop entry, hicolor icons, AppStream metadata and the command line's manual page.
#   Windows: everything in bin/ with Qt's deploy step; macOS: everything inside the window's
#   bundle (Contents/MacOS), with Qt's deploy step.
include(GNUInstallDirs)

set(KELPMOOR_APP_ID io.github.kelpmoor.Kelpmoor)
if(APPLE)
  set(KELPMOOR_PROGRAM_DESTINATION kelpmoor.app/Contents/MacOS)
  set(KELPMOOR_HELPER_DESTINATION ${KELPMOOR_PROGRAM_DESTINATION})
elseif(WIN32)
  set(KELPMOOR_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(KELPMOOR_HELPER_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(KELPMOOR_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(KELPMOOR_HELPER_DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kelpmoor)
endif()
# The front ends look for the demo's service at this path relative to their own folder.
file(RELATIVE_PATH helper_from_bin /${KELPMOOR_PROGRAM_DESTINATION} /${KELPMOOR_HELPER_DESTINATION})
if(helper_from_bin STREQUAL "")
  set(helper_from_bin .)
endif()
target_compile_definitions(kelpmoor_core PRIVATE KELPMOOR_HELPER_DIR="${helper_from_bin}")

install(TARGETS kelpmoor-cli RUNTIME DESTINATION ${KELPMOOR_PROGRAM_DESTINATION})
if(TARGET qzone-sim)
  install(TARGETS qzone-sim RUNTIME DESTINATION ${KELPMOOR_HELPER_DESTINATION})
endif()

if(TARGET kelpmoor)
  # No console window on Windows; an application bundle on macOS.
  set_target_properties(kelpmoor PROPERTIES WIN32_EXECUTABLE ON MACOSX_BUNDLE ON)
  install(TARGETS kelpmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
  if(WIN32 OR APPLE)
    # windeployqt or macdeployqt: Qt's libraries, plugins and translations beside the program.
    if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
      qt_generate_deploy_app_script(TARGET kelpmoor OUTPUT_SCRIPT kelpmoor_deploy
        NO_UNSUPPORTED_PLATFORM_ERROR)
    else()
      qt_generate_deploy_app_script(TARGET kelpmoor FILENAME_VARIABLE kelpmoor_deploy
        NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT ${kelpmoor_deploy})
  endif()
endif()

if(UNIX AND NOT APPLE)
  set(packaging ${PROJECT_SOURCE_DIR}/packaging)
  configure_file(${packaging}/${KELPMOOR_APP_ID}.metainfo.xml
    ${PROJECT_BINARY_DIR}/packaging/${KELPMOOR_APP_ID}.metainfo.xml @ONLY)
  configure_file(${packaging}/kelpmoor-cli.1 ${PROJECT_BINARY_DIR}/packaging/kelpmoor-cli.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/kelpmoor-cli.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET kelpmoor)
    install(FILES ${packaging}/${KELPMOOR_APP_ID}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${KELPMOOR_APP_ID}.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The window's own icon (a Qt resource) is also the theme's icon, in every usual size.
    file(GLOB icon_svg ${PROJECT_SOURCE_DIR}/src/*/art/icon.svg)
    install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
      RENAME ${KELPMOOR_APP_ID}.svg)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/icon-render ${PROJECT_BINARY_DIR}/tools/icon-render)
    set(icon_arguments)
    set(icon_files)
    foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
      set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${KELPMOOR_APP_ID}.png)
      list(APPEND icon_arguments ${size} ${png})
      list(APPEND icon_files ${png})
      install(FILES ${png}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_command(OUTPUT ${icon_files}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        $<TARGET_FILE:icon-render> ${icon_svg} ${icon_arguments}
      DEPENDS icon-render ${icon_svg}
      COMMENT "Rendering the icon theme's PNG sizes")
    add_custom_target(kelpmoor_icons ALL DEPENDS ${icon_files})
  endif()
endif()
