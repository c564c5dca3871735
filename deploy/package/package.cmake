# `make package`: a Debian package of the program, its assets, its settings and its systemd units.
#   /usr/bin/skiprock                      the program (finds /usr/share/skiprock from its own place)
#   /usr/share/skiprock/                   the assets (maps, pictures, the UI package)
#   /etc/skiprock/skiprock.toml            the settings (a conffile, readable by the skiprock group)
#   /lib/systemd/system/                   skiprock-server@.service, skiprock-registry.service
# The maintainer scripts add the system user "skiprock" the units run as.
set(SKIPROCK_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/deploy/package)

install(TARGETS skiprock RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION share/skiprock)
install(FILES ${SKIPROCK_PACKAGE_DIR}/skiprock.toml DESTINATION /etc/skiprock)
install(FILES ${SKIPROCK_PACKAGE_DIR}/skiprock-server@.service ${SKIPROCK_PACKAGE_DIR}/skiprock-registry.service
        DESTINATION /lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/DEPLOY.md DESTINATION share/doc/skiprock)

get_target_property(SKIPROCK_PACKAGE_VERSION skiprock SKIPROCK_VERSION)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skiprock)
set(CPACK_PACKAGE_VERSION ${SKIPROCK_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Skiprock, a real-time multiplayer territory game: servers and registry")
set(CPACK_PACKAGE_CONTACT "Skiprock developers <skiprock@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# The window roles draw their text in this font; servers and the registry do without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${SKIPROCK_PACKAGE_DIR}/postinst ${SKIPROCK_PACKAGE_DIR}/prerm ${SKIPROCK_PACKAGE_DIR}/postrm
    ${SKIPROCK_PACKAGE_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
