# Desktop integration and the Debian package: the .desktop entry, the icons in the hicolor theme
# sizes, and `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

set(_icons "${PROJECT_SOURCE_DIR}/desktop-icons")
install(FILES "${_icons}/io.velko.desktop.kestrel.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES "${_icons}/${size}x${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME io.velko.desktop.kestrel.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velko-kestrel)
set(CPACK_PACKAGE_VENDOR Velko)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velko desktop standalone — kestrel")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velko-kestrel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velko")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The run-time libraries (GTK, WebKitGTK, libsecret, ...) as dpkg-shlibdeps finds them, and libcurl,
# which the sign-in loads only when it makes its first web call, so that dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.74)")
# What the shell starts or shows beyond the libraries: spd-say for speech, xdg-open for a .deb
# installer, and a colour emoji font for the offline page's symbol. The shell works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher, xdg-utils, fonts-noto-color-emoji")
include(CPack)
