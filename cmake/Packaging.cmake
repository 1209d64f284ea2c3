# The Debian package: `cpack -G DEB` in a configured build folder (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora team <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Call monitor for ISDN (CAPI 2.0) and SIP lines")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmora names each incoming caller from the user's own contacts, shows a popup,\n\
plays a sound, keeps a day-by-day call log and rejects calls from marked numbers.\n\
It contains the tray monitor lurvik, the call-log and contact viewer kalvio, the\n\
settings host kestrin with its pages, a simulated exchange to try it without a\n\
line, and drivers for CAPI controllers (libcapi20) and SIP accounts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs and drivers link come from dpkg-shlibdeps; what
# is only loaded at run time is named here: Qt's SQLite driver and Qt's
# German texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-translations-l10n")
# The PostgreSQL driver only for contacts kept on a server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer")
# The machine's hive holds what an administrator sets for every user (the
# module catalogue, the shared contact server): dpkg keeps their edits over
# an upgrade instead of replacing the file.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/usr/lib/velmora/registry/HKEY_LOCAL_MACHINE.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
