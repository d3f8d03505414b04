# Where an installed DURorido puts its files, and the rules that put them
# there. The program finds its three libraries through a RUNPATH relative to
# itself ($ORIGIN), never through the build folder: under /usr/lib/durorido,
# where the loader honours $ORIGIN even for an executable that carries file
# capabilities (secure-execution mode).
# The Debian package's name, not the project's.
set(CMAKE_INSTALL_DOCDIR "share/doc/durorido" CACHE STRING "Documentation folder, relative to the prefix")
include(GNUInstallDirs)

set(DURORIDO_PRIVATE_LIBDIR "lib/durorido" CACHE STRING "Folder of the three libraries, relative to the prefix")
set(DURORIDO_DATA_DIR "/var/lib/durorido" CACHE PATH "The installed program's data folder (--pasta)")
set(DURORIDO_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING "Folder of the systemd unit, relative to the prefix")
set(DURORIDO_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "Folder of the desktop's autostart entries")

set(DURORIDO_BIN_DIR "${CMAKE_INSTALL_FULL_BINDIR}")
set(DURORIDO_DOC_DIR "${CMAKE_INSTALL_FULL_DOCDIR}")

# The libraries' folder as seen from the executables' folder.
file(RELATIVE_PATH _durorido_bin_to_lib "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${DURORIDO_PRIVATE_LIBDIR}")

# durorido_install_program(<target>): an executable under bin that finds the
# private libraries beside it.
function(durorido_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_durorido_bin_to_lib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# durorido_install_library(<target>): one of the three outside libraries.
function(durorido_install_library target)
  install(TARGETS ${target} LIBRARY DESTINATION ${DURORIDO_PRIVATE_LIBDIR} NAMELINK_SKIP)
endfunction()

# Everything that is not a target: icons, desktop entries, the unit, the
# user guide.
function(durorido_install_files)
  set(src ${PROJECT_SOURCE_DIR})
  set(gen ${PROJECT_BINARY_DIR}/packaging)
  foreach(name durorido.service br.com.durorido.DURorido.desktop br.com.durorido.DURorido-autostart.desktop)
    configure_file(${src}/packaging/${name}.in ${gen}/${name} @ONLY)
  endforeach()
  install(FILES ${src}/app/icons/ROVOZ.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
          RENAME durorido.png)
  install(FILES ${gen}/br.com.durorido.DURorido.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${gen}/br.com.durorido.DURorido-autostart.desktop DESTINATION ${DURORIDO_AUTOSTART_DIR}
          RENAME br.com.durorido.DURorido.desktop)
  install(FILES ${gen}/durorido.service DESTINATION ${DURORIDO_SYSTEMD_UNITDIR})
  install(FILES ${src}/docs/instalacao.md ${src}/docs/arquivo-de-produtos.md ${src}/docs/protocolo-terminal.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${src}/app/sample/produtos.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/exemplo)
endfunction()
