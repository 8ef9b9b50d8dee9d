# Install rules and the Debian package. `make package` (cpack -G DEB in the build folder) writes
# vellamor_<version>_<arch>.deb there; its Depends come from the programs (dpkg-shlibdeps).

# The programs carry their language text behind the ELF image. Stripping rewrites the file from
# its ELF sections and would drop that text, so nothing here strips: install(TARGETS) copies the
# built files as they are and CPACK_STRIP_FILES stays off.
install(TARGETS vellamor vellamor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

string(REGEX REPLACE "^https?://([^/]+).*$" "\\1" vellamor_host "${VELLAMOR_HOMEPAGE}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellamor)
set(CPACK_PACKAGE_VENDOR "The Vellamor developers")
set(CPACK_PACKAGE_CONTACT "The Vellamor developers <developers@${vellamor_host}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Vellamor finds files that are stored more than once and helps to get rid of the extra
copies. It compares files by their contents (byte for byte, or similar contents of 60 to 99
percent), images pixel by pixel, or by equal or similar names. The result shows groups with
match percentages, dates and sizes; files are marked by hand or by an automatic selection
and moved to the trash, deleted, or moved to a holding folder, and a group never loses all
of its files. The texts are in German, English, Hungarian, Spanish, Turkish, Dutch and
Esperanto. The package also holds vellamor-cli, which runs the same search from the command
line and prints the groups as text, CSV or JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELLAMOR_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening files and folders and finding the desktop folder go through the freedesktop tools.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xdg-user-dirs")
include(CPack)
