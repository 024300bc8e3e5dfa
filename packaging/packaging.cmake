# Install layout, desktop integration and the Debian package.
include(GNUInstallDirs)

set(SALVO_HOMEPAGE "https://salvo.example.org" CACHE STRING "Project home page (package, metainfo)")
set(SALVO_APP_ID "org.example.salvo" CACHE STRING "AppStream component id (reverse DNS)")
set(SALVO_MAINTAINER "The Salvo developers <salvo@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(SALVO_RELEASE_DATE "2026-12-23")

# The installed binary finds its content relative to itself.
file(RELATIVE_PATH salvo_installed_content "/${CMAKE_INSTALL_BINDIR}"
     "/${CMAKE_INSTALL_DATADIR}/salvo")
target_compile_definitions(salvo_wiring PRIVATE
  SALVO_INSTALLED_CONTENT="${salvo_installed_content}")
# And its modules (platform/core/module.h).
file(RELATIVE_PATH salvo_installed_modules "/${CMAKE_INSTALL_BINDIR}"
     "/${CMAKE_INSTALL_LIBDIR}/salvo")
target_compile_definitions(salvo_core PRIVATE
  SALVO_INSTALLED_MODULES="${salvo_installed_modules}")
target_compile_definitions(salvo PRIVATE SALVO_VERSION="${PROJECT_VERSION}")
if(EMSCRIPTEN)
  return()  # a web build installs no Debian game
endif()

set(pkg "${CMAKE_SOURCE_DIR}/packaging")
configure_file("${pkg}/salvo.metainfo.xml.in" "${CMAKE_BINARY_DIR}/salvo.metainfo.xml" @ONLY)
# Debian's machine-readable copyright: the game's licence and the fonts the web page packs.
configure_file("${pkg}/copyright.in" "${CMAKE_BINARY_DIR}/copyright" @ONLY)
# Debian ships man pages compressed.
set(salvo_man_pages)
foreach(page salvo salvo-autoplay)
  configure_file("${pkg}/${page}.6" "${CMAKE_BINARY_DIR}/${page}.6" @ONLY)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/${page}.6.gz"
    COMMAND gzip -9n -c "${CMAKE_BINARY_DIR}/${page}.6" > "${CMAKE_BINARY_DIR}/${page}.6.gz"
    DEPENDS "${CMAKE_BINARY_DIR}/${page}.6" VERBATIM)
  list(APPEND salvo_man_pages "${CMAKE_BINARY_DIR}/${page}.6.gz")
endforeach()
add_custom_target(salvo_man ALL DEPENDS ${salvo_man_pages})

install(TARGETS salvo salvo-autoplay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS salvo-window salvo-upload LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/salvo")
# levels/ holds the level generator's sources; the game reads scenes/.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/content/" DESTINATION "${CMAKE_INSTALL_DATADIR}/salvo"
        PATTERN "levels" EXCLUDE)
install(FILES "${pkg}/salvo.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_BINARY_DIR}/salvo.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES ${salvo_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES "${CMAKE_BINARY_DIR}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
foreach(size 64 128 256 512)
  install(FILES "${pkg}/icons/salvo-${size}.png" RENAME salvo.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME salvo)
set(CPACK_PACKAGE_VENDOR "The Salvo developers")
set(CPACK_PACKAGE_CONTACT "${SALVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-touch arcade game: fire cannonballs through gates")
set(CPACK_PACKAGE_DESCRIPTION
    "Hold to fire cannonballs through rotating target gates. Break the pieces in order to\n\
build a combo, cash it at the catch ring or the finish cube, and land eight balls in the\n\
finish cube to clear a level. 100 levels and five cannon designs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SALVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SALVO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so shlibdeps cannot see them: GL and EGL through libepoxy, the fonts
# named in content/fonts.json.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, fonts-noto-core, fonts-bebas-neue")
include(CPack)

add_test(NAME packaging.install
         COMMAND bash "${CMAKE_SOURCE_DIR}/tests/packaging/install_test.sh" "${CMAKE_BINARY_DIR}"
                 "${PROJECT_VERSION}")
add_test(NAME packaging.deb
         COMMAND bash "${CMAKE_SOURCE_DIR}/tests/packaging/deb_test.sh" "${CMAKE_BINARY_DIR}"
                 "${PROJECT_VERSION}")
