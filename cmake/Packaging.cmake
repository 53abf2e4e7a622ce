# Desktop integration, the Debian package and the macOS bundle metadata, all named after
# the bundle identifier of this build.
include(GNUInstallDirs)

set(ZT_RELEASE_DATE "2026-12-15" CACHE STRING "date of this version's release (YYYY-MM-DD), for the metainfo")
set(ZT_SCREENSHOT_URL "${ZT_SERVICE_ORIGIN}/desktop/screenshot.png" CACHE STRING "published screenshot of the main window, for the metainfo")
set(ZT_PACKAGE_MAINTAINER "Zentrova <desktop@zentrova.it>" CACHE STRING "Maintainer of the Debian package")
set(ZT_MACOS_MIN_VERSION "10.13")

# Package name. Builds with the release origin and no dev certificate are "zentrova";
# any other build is "zentrova-dev", and the two exclude each other (same /usr/bin/zentrova).
if(ZT_SERVICE_ORIGIN STREQUAL "https://app.zentrova.it" AND NOT ZT_DEV_CERT)
  set(CPACK_PACKAGE_NAME zentrova)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS zentrova-dev)
else()
  set(CPACK_PACKAGE_NAME zentrova-dev)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS zentrova)
endif()

set(_pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zentrova.desktop.in ${_pkg}/${ZT_BUNDLE_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zentrova.metainfo.xml.in ${_pkg}/${ZT_BUNDLE_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${_pkg}/copyright @ONLY)

install(TARGETS zentrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_pkg}/${ZT_BUNDLE_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${ZT_BUNDLE_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(_icon IN ITEMS "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png" "scalable:icon.svg")
  string(REPLACE ":" ";" _icon "${_icon}")
  list(GET _icon 0 _size)
  list(GET _icon 1 _file)
  get_filename_component(_ext ${_file} LAST_EXT)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${_file} DESTINATION ${_hicolor}/${_size}/apps
          RENAME ${ZT_BUNDLE_ID}${_ext})
endforeach()

# macOS: Info.plist and the icon, next to each other, on every platform so they can be checked.
configure_file(${CMAKE_SOURCE_DIR}/packaging/Info.plist.in ${CMAKE_BINARY_DIR}/macos/Info.plist @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/icons/icon.icns ${CMAKE_BINARY_DIR}/macos/icon.icns COPYONLY)

# The Debian package, with its dependencies computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "Zentrova")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zentrova desktop — l'app nativa per l'analisi tattica video di Zentrova")
set(CPACK_PACKAGE_DESCRIPTION
    "Apre l'applicazione web Zentrova (${ZT_SERVICE_ORIGIN}) in una finestra nativa:\n"
    "un'unica istanza, pagina offline con riconnessione automatica, download nella\n"
    "cartella Scaricati, anteprima dei file e notifiche del desktop.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZT_SERVICE_ORIGIN}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening links and playing video in the page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
