# `cpack -G DEB` (scripts/package): a Debian package of what cmake/Install.cmake installs. The
# libraries it needs are computed from the programs (dpkg-shlibdeps); listed by hand are only the
# pieces that no program links: Qt's platform plugins, the icon font and the Chinese texts.
set(CPACK_PACKAGE_NAME kelpmoor)
set(CPACK_PACKAGE_VENDOR Orvanth)
set(CPACK_PACKAGE_CONTACT "Kelpmoor <kelpmoor@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a QZone account's whole history on your own disk")
set(CPACK_PACKAGE_DESCRIPTION
  "Kelpmoor logs into a QZone account by QR code, downloads the account's whole feed, sorts it, \
shows a summary and paged lists, and exports them as JSON, XLSX, Markdown and HTML. The window \
(kelpmoor) and the command line (kelpmoor-cli) are in Simplified Chinese.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-material-design-icons-iconfont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n")

include(CPack)
