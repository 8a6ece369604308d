# Install rules and the Debian package: the programs, desktop entries, icons in the hicolor
# theme, AppStream metainfo, man pages and the udev rule that keeps ModemManager off the
# DTU's configuration port.
include(GNUInstallDirs)

set(DTU_PROGRAMS wirecfg hostbench wirecfg-cli dtusim)
foreach(program IN LISTS DTU_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(DTU_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
foreach(app wirecfg hostbench)
  set(id com.tolvane.${app})
  install(FILES ${DTU_PACKAGING}/applications/${id}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${DTU_PACKAGING}/icons/${app}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${id}.svg)
  foreach(size 48 64 128 256)
    install(FILES ${DTU_PACKAGING}/icons/${app}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${id}.png)
  endforeach()
  configure_file(${DTU_PACKAGING}/metainfo/${id}.metainfo.xml
                 ${PROJECT_BINARY_DIR}/packaging/${id}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

foreach(page wirecfg wirecfg-cli hostbench dtusim)
  if(EXISTS ${DTU_PACKAGING}/man/${page}.1)
    configure_file(${DTU_PACKAGING}/man/${page}.1 ${PROJECT_BINARY_DIR}/packaging/man/${page}.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# udev reads /usr/lib/udev/rules.d (merged /usr) and /etc/udev/rules.d, not /usr/local.
install(FILES ${DTU_PACKAGING}/udev/70-dtu-serial-adapters.rules
        DESTINATION lib/udev/rules.d)

# cpack -G DEB
set(CPACK_PACKAGE_NAME "gprs-dtu-tools")
set(CPACK_PACKAGE_VENDOR "Tolvane")
set(CPACK_PACKAGE_CONTACT "Tolvane <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GPRS DTU configuration tool and data-center demo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries the binaries link: the Qt platform plugins (the windows cannot open
# without one), Qt's ICU-backed GBK codec comes with libqt6core6, and a CJK font for the
# Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "wirecfg configures a GPRS DTU over its serial configuration port; wirecfg-cli\nprovisions many devices from a settings file; hostbench is a TCP/UDP data\ncenter for up to six DTUs; dtusim simulates a DTU on a pseudo-terminal.")
include(CPack)
