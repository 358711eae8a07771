# SPDX-License-Identifier: GPL-3.0-or-later
# Installation (cmake --install) and the Debian package (cpack -G DEB): the two programs and the
# module they open containers with, their man pages and shell completion, the desktop entry, its icons and AppStream metainfo, and the
# package's copyright file and changelog.
include(GNUInstallDirs)
set(HALVORA_PACKAGING ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${HALVORA_PACKAGING}/halvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${HALVORA_PACKAGING}/io.github.halvora.Halvora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${HALVORA_PACKAGING}/icons/halvora-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME halvora.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/resources/halvora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${HALVORA_PACKAGING}/completion/halvora-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME halvora-cli)
install(FILES ${HALVORA_PACKAGING}/completion/_halvora-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# Man pages and the changelog go in compressed as Debian has them: gzip -9n (no name, no time in
# the header, so the same source gives the same bytes).
set(halvora_compressed)
foreach(source man/halvora.1 man/halvora-cli.1 packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                       COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
                       DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND halvora_compressed ${compressed})
endforeach()
add_custom_target(halvora_compressed ALL DEPENDS ${halvora_compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/halvora.1.gz ${CMAKE_BINARY_DIR}/packaging/halvora-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${HALVORA_PACKAGING}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvora)
# The FFmpeg module (containers/CMakeLists.txt) goes to lib/halvora, where the programs look for it.
# It is a private module that no program links and ld.so never searches for, but cpack gives
# any package with a shared object below /usr/lib maintainer scripts that call ldconfig (CMake 3.25
# has no setting against it), which lintian reports: the package says so in its overrides.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/lintian-overrides
     "# cpack's ldconfig call for the private module in /usr/lib/halvora, which ld.so never searches\n"
     "halvora: maintscript-calls-ldconfig [postinst]\n"
     "halvora: maintscript-calls-ldconfig [postrm]\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME halvora)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvora)

set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VENDOR "Halvora")
set(CPACK_PACKAGE_CONTACT "Halvora developers <halvora@halvora.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fix the timing of an audio stream without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${HALVORA_PACKAGING}/debian/description)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The run-time libraries as the packaging system finds them (Qt 6 Core, Gui, Widgets, and the FFmpeg
# libraries for the module), and the platform plugins the window needs to open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_GENERATOR DEB)
include(CPack)
