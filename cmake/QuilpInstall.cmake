# Installs Quilp as a Linux desktop program (bin/quilp, desktop entry, icons, AppStream metadata)
# and packages it for Debian with CPack.
include(GNUInstallDirs)

set(QUILP_APP_ID app.marrowby.Quilp)
set(QUILP_ICON_SVG ${CMAKE_SOURCE_DIR}/assets/tray.svg)

install(PROGRAMS $<TARGET_FILE:Quilp> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quilp)
# Installed as a file under its Linux name, so stripping (for the package) is ours to do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quilp\")
endif()")
install(FILES ${CMAKE_SOURCE_DIR}/assets/${QUILP_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${CMAKE_SOURCE_DIR}/assets/${QUILP_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/assets/${QUILP_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/assets/${QUILP_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${QUILP_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUILP_APP_ID}.svg)
# Bitmap sizes for menus and docks that do not draw SVG.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(QUILP_ICONS)
foreach(size 32 48 64 128 256)
  set(icon ${CMAKE_BINARY_DIR}/assets/icons/${size}/${QUILP_APP_ID}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/assets/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${QUILP_ICON_SVG}
    DEPENDS ${QUILP_ICON_SVG} VERBATIM)
  list(APPEND QUILP_ICONS ${icon})
  install(FILES ${icon}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quilp_icons ALL DEPENDS ${QUILP_ICONS})

# What Debian expects of every package's documentation folder.
execute_process(COMMAND date -u -R -d "${QUILP_RELEASE_DATE}"
                OUTPUT_VARIABLE QUILP_RELEASE_DATE_RFC OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${CMAKE_SOURCE_DIR}/assets/changelog.in ${CMAKE_BINARY_DIR}/assets/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/assets/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/assets/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/assets/changelog VERBATIM)
add_custom_target(quilp_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/assets/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/assets/changelog.gz ${CMAKE_SOURCE_DIR}/assets/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quilp)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Marrowby)
set(CPACK_PACKAGE_CONTACT "Marrowby <quilp@marrowby.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard history that stays on your computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Quilp records the texts, links and images you copy into a searchable
history on your own disk, with a quick bar, global hotkeys, a notepad with
revisions, screen capture with text recognition, translation and pinned
images.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: the display plugin, image formats, the keyring library,
# recognition data and the interface font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-image-formats-plugins, qt6-translations-l10n, libsecret-1-0, tesseract-ocr-chi-sim, tesseract-ocr-eng, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, unzip")
include(CPack)
