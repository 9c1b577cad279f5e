# Installing and packaging: the programs in bin, the read-only files in share/vexaphon, the desktop
# entry, the icon and the manual pages. What the user changes lives in their own folders (see
# platform/Folders.h), so the installed tree is never written to.

install(TARGETS ${VX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Textures/ and help/ may be made by the build or kept in the sources; whichever exist are installed.
set(VX_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vexaphon)
foreach(folder Textures help)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder}
        DESTINATION ${VX_DATA_DIR} OPTIONAL)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/demo/guitar-dry.wav DESTINATION ${VX_DATA_DIR}/demo)

# A manual page for each program (tests check that none is missing) and the package's changelog,
# compressed as Debian keeps them, and its copyright file.
set(VX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vexaphon)
set(VX_PACKAGE_CONTACT "Vexaphon developers <vexaphon@example.org>" CACHE STRING
    "The package's maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT ${VX_PACKAGE_CONTACT})
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
set(VX_COMPRESSED ${CMAKE_BINARY_DIR}/dist/changelog)
foreach(program ${VX_PROGRAMS})
    if(EXISTS ${CMAKE_SOURCE_DIR}/dist/man/${program}.1)
        list(APPEND VX_COMPRESSED ${CMAKE_SOURCE_DIR}/dist/man/${program}.1)
    endif()
endforeach()
set(VX_DIST_FILES)
foreach(file ${VX_COMPRESSED})
    get_filename_component(name ${file} NAME)
    set(out ${CMAKE_BINARY_DIR}/dist/${name}.gz)
    add_custom_command(OUTPUT ${out} COMMAND gzip -9nc ${file} > ${out} DEPENDS ${file}
        COMMENT "Compressing ${name}")
    if(name STREQUAL "changelog")
        install(FILES ${out} DESTINATION ${VX_DOC_DIR})
    else()
        install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    list(APPEND VX_DIST_FILES ${out})
endforeach()
add_custom_target(vexaphon-dist-files ALL DEPENDS ${VX_DIST_FILES})
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright DESTINATION ${VX_DOC_DIR})
# The help page sends the reader to the README for what it leaves out.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VX_DOC_DIR})

# The desktop entry starts the windowed program; without it there is nothing to start from a menu.
if(TARGET vexaphon)
    install(FILES ${CMAKE_SOURCE_DIR}/dist/vexaphon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/dist/vexaphon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# cpack -G DEB: one package, its library dependencies (fontconfig's among them) found by
# dpkg-shlibdeps; the window also needs the font it draws with and xdg-open for pages and addresses.
set(CPACK_PACKAGE_NAME vexaphon)
set(CPACK_PACKAGE_VENDOR "Vexaphon")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time guitar multi-effects processor")
set(CPACK_PACKAGE_DESCRIPTION "A guitar goes into the sound card, every block runs through one fixed
chain of 22 switchable effects (chorus, flanger, phaser, echoes, reverb,
distortions, wah, vibrato, tremolo, ring modulator, noise gate, equalisers,
filters, a guitar synthesiser, quad chorus, tuner), is metered and limited,
and comes back out. vexaphon-live plays live through a JACK server, and
vexaphon-render runs WAV files through the same chain offline.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
