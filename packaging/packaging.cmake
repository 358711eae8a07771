# Installation (cmake --install) and the Debian package (cpack -G DEB): the two programs, the
# desktop entry and the icon.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/halvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/ui/resources/halvora-256.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME halvora.png)
install(FILES ${PROJECT_SOURCE_DIR}/ui/resources/halvora.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VENDOR "Halvora")
set(CPACK_PACKAGE_CONTACT "Halvora developers <halvora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fixes the timing of an audio elementary stream without re-encoding")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries as the packaging system finds them (Qt 6 Core, Gui, Widgets), and the
# platform plugins the window needs to open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_GENERATOR DEB)
include(CPack)
