# SPDX-License-Identifier: Apache-2.0
# Runs at install time (data/CMakeLists.txt): writes the files that name installed paths for the
# prefix of this install and installs them. DESTDIR applies as to every installed file.
function(velmora_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

velmora_full_dir(VELMORA_FULL_BIN_DIR "${VELMORA_BINDIR}")
velmora_full_dir(full_data_root "${VELMORA_DATADIR}")
velmora_full_dir(full_man_dir "${VELMORA_MANDIR}")
velmora_full_dir(VELMORA_DOC_DIR "${VELMORA_DOCDIR}")
set(VELMORA_FULL_DATA_DIR "${full_data_root}/velmora")
set(VELMORA_FULL_DBUS_SERVICES_DIR "${full_data_root}/dbus-1/services")
set(VELMORA_FULL_USER_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
set(VELMORA_AUTOMATION_PROGRAM "${VELMORA_FULL_BIN_DIR}/velmora")

set(stage "${VELMORA_STAGING_DIR}")
file(REMOVE_RECURSE "${stage}")

configure_file("${VELMORA_SOURCE_DATA_DIR}/dbus/org.velmora.Velmora.service.in"
  "${stage}/org.velmora.Velmora.service" @ONLY)
file(INSTALL DESTINATION "${VELMORA_FULL_DBUS_SERVICES_DIR}" TYPE FILE FILES "${stage}/org.velmora.Velmora.service")

foreach(unit velmora-vc velmora-bridge)
  configure_file("${VELMORA_SOURCE_DATA_DIR}/${unit}.service.in" "${stage}/${unit}.service" @ONLY)
  file(INSTALL DESTINATION "${VELMORA_FULL_USER_UNIT_DIR}" TYPE FILE FILES "${stage}/${unit}.service")
endforeach()

foreach(page velmora.1 velmora-vc.1 velmora-bridge.1)
  configure_file("${VELMORA_SOURCE_DATA_DIR}/man/${page}.in" "${stage}/${page}" @ONLY)
  execute_process(COMMAND gzip -9nf "${page}" WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL DESTINATION "${full_man_dir}/man1" TYPE FILE FILES "${stage}/${page}.gz")
endforeach()
