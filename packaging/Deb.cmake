# Two Debian packages from one build, made by `cpack` in the build folder:
# parvex, the window, and parvex-cli, which needs no Qt and so installs on a
# server too. Included last, once every install() has named its component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Parvex developers")
set(CPACK_PACKAGE_CONTACT "The Parvex developers <parvex@example.org>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/Strip.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL parvex-cli)
if(PARVEX_WINDOW)
  list(APPEND CPACK_COMPONENTS_ALL parvex)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE parvex)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PARVEX_WEB_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PARVEX_PACKAGE_NAME parvex)
# Qt finds its platform plugins at run time, so shlibdeps cannot see them.
set(CPACK_DEBIAN_PARVEX_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PARVEX_PACKAGE_SUGGESTS parvex-cli)
# The look-alike of the window's font, and Qt's own catalogues (the buttons
# of its dialogs in the user's language).
set(CPACK_DEBIAN_PARVEX_PACKAGE_RECOMMENDS "fonts-wine, qt6-translations-l10n")
set(CPACK_DEBIAN_PARVEX_DESCRIPTION
  "split large files into numbered volumes and join them back
Parvex is a small desktop tool for moving files that are too big for a
disk, a file system or an upload limit. It cuts one large file into a
numbered set of volumes (film.mkv.00001, film.mkv.00002, ...) of a chosen
size or as a number of equal parts, joins such a set back into one file,
and shows the MD5 digests of two files side by side.
.
Every output is written under a temporary name and renamed once complete,
so a failure or a cancel leaves nothing behind. A first volume opened from
the file manager starts Parvex ready to join it.")
set(CPACK_DEBIAN_PARVEX-CLI_PACKAGE_NAME parvex-cli)
set(CPACK_DEBIAN_PARVEX-CLI_DESCRIPTION
  "split large files into numbered volumes and join them back (command line)
parvex-cli cuts one large file into a numbered set of volumes
(film.mkv.00001, film.mkv.00002, ...) of a size given as split -b reads it
or as a number of equal parts, joins such a set back into one file, and
prints MD5 digests in the format that md5sum -c checks.
.
Every output is written under a temporary name and renamed once complete,
so a failure, Ctrl-C or SIGTERM leaves nothing behind. It needs no
graphical libraries. The package parvex has the same jobs in a window.")

include(CPack)
