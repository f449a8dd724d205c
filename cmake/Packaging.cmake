# SPDX-License-Identifier: Apache-2.0
# The Debian package: cpack -G DEB in the build folder. Everything lands under /usr; the
# dependencies are computed by dpkg-shlibdeps from the programs' libraries.
execute_process(COMMAND date -u -R -d "${VELMORA_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE VELMORA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(velmora_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${VELMORA_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <maintainers@velmora.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel and setup wizard for a robot controller")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Velmora connects to one industrial robot controller over the network or a"
  "serial line and shows its state: operating mode, motor power, emergency stop,"
  "the current error, tool and work numbers, speed, acceleration and deceleration,"
  "and the state of the slave program. The operator switches the motors and"
  "external mode, clears errors, starts and halts the slave program and installs"
  "it, prepares a controller for remote operation with a setup wizard (also"
  "offered to other programs over D-Bus) and looks at the teach pendant's screen."
  "The package also holds velmora-vc, a virtual controller for training and"
  "trials, and velmora-bridge, which publishes the state and events of many"
  "robot cells to an MQTT broker (read-only) for a plant overview.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# install into the staging folder through DESTDIR, so files written at install time name /usr
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velmora.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The layout is drawn for metric-compatible faces of the Windows fonts it names (Liberation Sans
# for Arial, Wine's Tahoma, a Japanese Gothic): without them captions are clipped and Japanese
# texts are empty boxes, so they are needed, not merely recommended. The journal's database
# driver is a plugin, which the computed library dependencies (added to these) do not see.
# Qt's own translations give the standard dialog buttons in Japanese; the automation service
# needs a session bus.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation2, fonts-wine, fonts-ipafont-gothic | fonts-noto-cjk, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, dbus-user-session | dbus-x11, qt6-wayland")

include(CPack)
