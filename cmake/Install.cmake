# Install rules and the Debian package: the programs, desktop entries, icons in the hicolor
# theme, AppStream metainfo, man pages and the udev rule that keeps ModemManager off the
# DTU's configuration port, and the package's copyright and changelog, laid out as Debian
# policy asks (scripts/package-check.sh runs lintian on the package).
include(GNUInstallDirs)

set(DTU_PACKAGE gprs-dtu-tools)
set(DTU_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
find_program(GZIP_PROGRAM gzip REQUIRED)

set(DTU_PROGRAMS wirecfg hostbench wirecfg-cli dtusim)
foreach(program IN LISTS DTU_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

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

# Man pages and the changelog are installed compressed (gzip -9n: no name or time stamp, so the
# package is reproducible).
set(DTU_COMPRESSED)
function(dtu_compress source)
  add_custom_command(OUTPUT ${source}.gz COMMAND ${GZIP_PROGRAM} -9nkf ${source} DEPENDS ${source} VERBATIM)
  set(DTU_COMPRESSED ${DTU_COMPRESSED} ${source}.gz PARENT_SCOPE)
endfunction()

foreach(page wirecfg wirecfg-cli hostbench dtusim)
  if(EXISTS ${DTU_PACKAGING}/man/${page}.1)
    set(out ${PROJECT_BINARY_DIR}/packaging/man/${page}.1)
    configure_file(${DTU_PACKAGING}/man/${page}.1 ${out} @ONLY)
    dtu_compress(${out})
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The package is native (its version is the programs' version), so its Debian changelog is
# changelog.gz. Its newest entry must name this version.
file(STRINGS ${DTU_PACKAGING}/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${DTU_PACKAGE} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry is not ${PROJECT_VERSION}: ${changelog_head}")
endif()
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${DTU_PACKAGING}/debian/changelog ${changelog} COPYONLY)
dtu_compress(${changelog})
set(DTU_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${DTU_PACKAGE})
install(FILES ${changelog}.gz DESTINATION ${DTU_DOC_DIR})
install(FILES ${DTU_PACKAGING}/debian/copyright DESTINATION ${DTU_DOC_DIR})
add_custom_target(dtu_compressed_docs ALL DEPENDS ${DTU_COMPRESSED})

# udev reads /usr/lib/udev/rules.d (merged /usr) and /etc/udev/rules.d, not /usr/local.
install(FILES ${DTU_PACKAGING}/udev/70-dtu-serial-adapters.rules
        DESTINATION lib/udev/rules.d)

# The gateway as a system service: the unit, its system user, its options file and the
# rotation of its session log. The service is installed but not enabled (see the postinst).
install(FILES ${DTU_PACKAGING}/systemd/hostbench-gateway.service DESTINATION lib/systemd/system)
install(FILES ${DTU_PACKAGING}/systemd/hostbench-gateway.sysusers
        DESTINATION lib/sysusers.d RENAME hostbench-gateway.conf)
install(FILES ${DTU_PACKAGING}/systemd/gateway.conf DESTINATION /etc/hostbench)
install(FILES ${DTU_PACKAGING}/systemd/hostbench-gateway.logrotate
        DESTINATION /etc/logrotate.d RENAME hostbench-gateway)

# cpack -G DEB
set(CPACK_PACKAGE_NAME ${DTU_PACKAGE})
set(CPACK_PACKAGE_VENDOR "Tolvane")
set(CPACK_PACKAGE_CONTACT "GPRS DTU tools maintainers <dtu-tools@tolvane.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tolvane.com/")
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
# The maintainer scripts (user, unit state) are those debhelper would write for a service
# that is not enabled at installation; deb-systemd-helper is in an essential package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${DTU_PACKAGING}/debian/scripts/postinst ${DTU_PACKAGING}/debian/scripts/prerm
    ${DTU_PACKAGING}/debian/scripts/postrm ${DTU_PACKAGING}/debian/scripts/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "wirecfg configures a GPRS DTU over its serial configuration port; wirecfg-cli\nprovisions many devices from a settings file; hostbench is a TCP/UDP data\ncenter for DTUs and, as a systemd service, their gateway to an MQTT broker;\ndtusim simulates a DTU on a pseudo-terminal.")
include(CPack)
