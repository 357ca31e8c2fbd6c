# The Debian package of everything the install rules install; scripts/package builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "Vesk Project")
set(CPACK_PACKAGE_CONTACT "Vesk Project <support@vesk.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "workstation for the Vesk reference pressure transducer")
# The extended description; CPack indents it and marks the blank lines.
set(CPACK_PACKAGE_DESCRIPTION [=[
АРМ Vesk is the operator's workstation for the Vesk reference pressure
transducer on an RS-232 line. It checks the link, reads and writes the
transducer's settings, polls and charts measurements, keeps a protocol that
it exports to a spreadsheet, and runs a two-point calibration.

The package also holds vesk-sim, a simulator of the transducer on a
pseudo-terminal, for trying the workstation without hardware, and vesk-cli,
which reads, logs, verifies and restores the transducer from scripts.

Reading and writing a serial port needs membership of the dialout group
(usermod -aG dialout USER, then log in again).]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vesk.example.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see, all asked for at run time: the desktop opener, the fonts the
# forms name, Qt's Russian texts, its SVG plugins (the icon and the About box's pictures) and its
# SQLite driver (the store); the PostgreSQL driver only where a lab shares one store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "xdg-utils, fonts-dejavu-core, fonts-liberation, qt6-translations-l10n, libqt6svg6, \
libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
