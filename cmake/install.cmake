# The program as a Linux desktop installs it: the executable, its menu entry,
# icons, AppStream metainfo and licence, and a Debian package made by CPack.
include(GNUInstallDirs)

set(BRACKENFOLD_APP_ID org.example.Brackenfold)
set(_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The window's icon travels inside the executable (programIcon()).
qt_add_resources(brackenfold_ui brackenfold_icons
  PREFIX /icons
  BASE ${_packaging}/icons
  FILES ${_packaging}/icons/48x48/brackenfold.png ${_packaging}/icons/256x256/brackenfold.png)

# The installed executable never keeps its settings in its own folder, even
# when the user may write there (root in /usr/bin).
target_compile_definitions(brackenfold PRIVATE
  BRACKENFOLD_VERSION="${PROJECT_VERSION}"
  BRACKENFOLD_INSTALLED_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")

install(TARGETS brackenfold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS brackenfold_tls_module LIBRARY DESTINATION ${BRACKENFOLD_TLS_MODULE_DIR})
install(FILES ${_packaging}/${BRACKENFOLD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/${BRACKENFOLD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_packaging}/icons/scalable/brackenfold.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 48x48 256x256)
  install(FILES ${_packaging}/icons/${_size}/brackenfold.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps)
endforeach()
# Debian keeps a package's licence as /usr/share/doc/<package>/copyright.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brackenfold RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brackenfold)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brackenfold developers")
set(CPACK_PACKAGE_CONTACT "The Brackenfold developers <brackenfold@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop tool for speaking HTTP by hand")
# Debian wants the long description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "In one window you compose a raw HTTP request - the request line, a table"
  "of header lines that can each be switched on or off, and optional content"
  "typed in or taken from a file - connect to a server, send exactly the text"
  "you see, and read the response as it arrives. The response can be searched,"
  "saved as text, or its body written to a file.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The package installs where the executable was told it lives.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Brackenfold developers <brackenfold@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
