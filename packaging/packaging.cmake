# Install layout, desktop integration and the Debian package.
include(GNUInstallDirs)

set(SALVO_HOMEPAGE "https://salvo.example.org" CACHE STRING "Project home page (package, metainfo)")
set(SALVO_APP_ID "org.example.salvo" CACHE STRING "AppStream component id (reverse DNS)")
set(SALVO_MAINTAINER "The Salvo developers <salvo@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(SALVO_RELEASE_DATE "2026-12-23")

# A distribution's games layout: programs in games/, their data in share/games/salvo, the
# modules in lib/games/salvo; the desktop entry, icons, AppStream data and man pages where the
# desktop looks for them.
set(SALVO_INSTALL_BINDIR games CACHE STRING "Where the programs go, under the prefix")
set(SALVO_INSTALL_DATADIR share/games/salvo CACHE STRING "The game's content, under the prefix")
set(SALVO_INSTALL_MODULEDIR lib/games/salvo CACHE STRING "The game's modules, under the prefix")

# The installed binary finds its content relative to itself.
file(RELATIVE_PATH salvo_installed_content "/${SALVO_INSTALL_BINDIR}" "/${SALVO_INSTALL_DATADIR}")
target_compile_definitions(salvo_wiring PRIVATE
  SALVO_INSTALLED_CONTENT="${salvo_installed_content}")
# And its modules (platform/core/module.h).
file(RELATIVE_PATH salvo_installed_modules "/${SALVO_INSTALL_BINDIR}" "/${SALVO_INSTALL_MODULEDIR}")
target_compile_definitions(salvo_core PRIVATE
  SALVO_INSTALLED_MODULES="${salvo_installed_modules}")
target_compile_definitions(salvo PRIVATE SALVO_VERSION="${PROJECT_VERSION}")
# A program run from the build folder (a test under node too) finds the source tree's content through this link, so
# no build path is compiled into a program that gets installed.
# Made once: a new configure (a CMake file changed) must not take it away under a running test.
if(NOT IS_SYMLINK "${CMAKE_BINARY_DIR}/content")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/content" "${CMAKE_BINARY_DIR}/content" SYMBOLIC)
endif()

if(EMSCRIPTEN)
  return()  # a web build installs no Debian game
endif()

set(pkg "${CMAKE_SOURCE_DIR}/packaging")
# Every file time in the package, and the changelog's date, is the release's unless the
# builder sets SOURCE_DATE_EPOCH: two package builds of one tree are the same bytes.
execute_process(COMMAND date -u -d "${SALVO_RELEASE_DATE} 12:00" +%s
                OUTPUT_VARIABLE SALVO_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND env LC_ALL=C date -u -d "@${SALVO_RELEASE_EPOCH}" -R
                OUTPUT_VARIABLE SALVO_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file("${pkg}/salvo.metainfo.xml.in" "${CMAKE_BINARY_DIR}/${SALVO_APP_ID}.metainfo.xml"
               @ONLY)
configure_file("${pkg}/salvo.desktop" "${CMAKE_BINARY_DIR}/${SALVO_APP_ID}.desktop" COPYONLY)
# Debian's machine-readable copyright: the game's licence and the fonts the web page packs.
configure_file("${pkg}/copyright.in" "${CMAKE_BINARY_DIR}/copyright" @ONLY)
configure_file("${pkg}/changelog.in" "${CMAKE_BINARY_DIR}/changelog" @ONLY)
# Debian ships man pages and changelogs compressed, with no name or time in the gzip header.
set(salvo_gz)
foreach(page salvo.6 salvo-autoplay.6 changelog)
  if(NOT page STREQUAL changelog)
    configure_file("${pkg}/${page}" "${CMAKE_BINARY_DIR}/${page}" @ONLY)
  endif()
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/${page}.gz"
    COMMAND gzip -9n -c "${CMAKE_BINARY_DIR}/${page}" > "${CMAKE_BINARY_DIR}/${page}.gz"
    DEPENDS "${CMAKE_BINARY_DIR}/${page}" VERBATIM)
  list(APPEND salvo_gz "${CMAKE_BINARY_DIR}/${page}.gz")
endforeach()
add_custom_target(salvo_man ALL DEPENDS ${salvo_gz})

install(TARGETS salvo salvo-autoplay RUNTIME DESTINATION ${SALVO_INSTALL_BINDIR})
install(TARGETS salvo-window salvo-upload LIBRARY DESTINATION ${SALVO_INSTALL_MODULEDIR})
# levels/ holds the level generator's sources; the game reads scenes/.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/content/" DESTINATION ${SALVO_INSTALL_DATADIR}
        PATTERN "levels" EXCLUDE)
install(FILES "${CMAKE_BINARY_DIR}/${SALVO_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_BINARY_DIR}/${SALVO_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_BINARY_DIR}/salvo.6.gz" "${CMAKE_BINARY_DIR}/salvo-autoplay.6.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES "${CMAKE_BINARY_DIR}/copyright" "${CMAKE_BINARY_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
foreach(size 16 32 48 64 128 256 512)
  install(FILES "${pkg}/icons/salvo-${size}.png" RENAME salvo.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME salvo)
set(CPACK_PACKAGE_VENDOR "The Salvo developers")
set(CPACK_PACKAGE_CONTACT "${SALVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-touch arcade game: fire cannonballs through gates")
# Lines within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Hold to fire cannonballs through rotating target gates. Break the pieces\n\
in order to build a combo, cash it at the catch ring or the finish cube,\n\
and land eight balls in the finish cube to clear a level. 100 levels and\n\
five cannon designs.")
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
# Read by cpack itself: the file times of the package.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/salvo-cpack.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${SALVO_RELEASE_EPOCH})\nendif()\n")
include(CPack)

add_test(NAME packaging.install
         COMMAND bash "${CMAKE_SOURCE_DIR}/tests/packaging/install_test.sh" "${CMAKE_BINARY_DIR}"
                 "${PROJECT_VERSION}" "${SALVO_APP_ID}")
add_test(NAME packaging.deb
         COMMAND bash "${CMAKE_SOURCE_DIR}/tests/packaging/deb_test.sh" "${CMAKE_BINARY_DIR}"
                 "${PROJECT_VERSION}" "${SALVO_APP_ID}" "${CMAKE_SOURCE_DIR}")
set_tests_properties(packaging.deb PROPERTIES TIMEOUT 600)
add_test(NAME packaging.man
         COMMAND bash "${CMAKE_SOURCE_DIR}/tests/packaging/man_test.sh" "${CMAKE_BINARY_DIR}"
                 "${CMAKE_SOURCE_DIR}")
