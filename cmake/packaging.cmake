# Installed layout beyond the executables (man pages, README, licence, changelog, shell
# completion, udev rule, AppStream metadata) and the Debian package built from it:
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB
# Included at the end of the top-level CMakeLists.txt, once the targets exist.
include(GNUInstallDirs)

# Man pages are installed gzip-compressed, as man-db and Debian expect; -n keeps the
# compressed bytes free of a timestamp, so rebuilding gives the same package.
find_program(TOVRA_GZIP gzip REQUIRED)
set(_tovra_man_dir ${PROJECT_BINARY_DIR}/man)
set(_tovra_man_pages)
foreach(page tovra-rf tovra-rf-tool)
  if(NOT TARGET ${page})
    continue()  # that program is not built (TOVRA_BUILD_CLI / TOVRA_BUILD_GUI off)
  endif()
  set(_source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
  set(_output ${_tovra_man_dir}/${page}.1.gz)
  add_custom_command(
    OUTPUT ${_output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tovra_man_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${_source} ${_tovra_man_dir}/${page}.1
    COMMAND ${TOVRA_GZIP} -9nf ${_tovra_man_dir}/${page}.1
    DEPENDS ${_source}
    COMMENT "Compressing the ${page}(1) man page"
    VERBATIM)
  list(APPEND _tovra_man_pages ${_output})
endforeach()
if(_tovra_man_pages)
  add_custom_target(tovra_man_pages ALL DEPENDS ${_tovra_man_pages})
  install(FILES ${_tovra_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Shell completion, written by the tool from its own option tree, where each shell looks;
# and the udev rule for the common USB serial adapters.
if(TARGET tovra-rf)
  set(_tovra_completion_dir ${PROJECT_BINARY_DIR}/completion)
  set(_tovra_completions)
  foreach(shell bash zsh fish)
    set(_output ${_tovra_completion_dir}/tovra-rf.${shell})
    add_custom_command(
      OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_tovra_completion_dir}
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tovra-rf> -DSHELL_NAME=${shell}
              -DOUTPUT=${_output} -P ${PROJECT_SOURCE_DIR}/cmake/write-completion.cmake
      DEPENDS tovra-rf ${PROJECT_SOURCE_DIR}/cmake/write-completion.cmake
      COMMENT "Writing the ${shell} completion of tovra-rf"
      VERBATIM)
    list(APPEND _tovra_completions ${_output})
  endforeach()
  add_custom_target(tovra_completion ALL DEPENDS ${_tovra_completions})
  install(FILES ${_tovra_completion_dir}/tovra-rf.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tovra-rf)
  install(FILES ${_tovra_completion_dir}/tovra-rf.zsh
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _tovra-rf)
  install(FILES ${_tovra_completion_dir}/tovra-rf.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/70-tovra-rf.rules
          DESTINATION lib/udev/rules.d)
endif()
if(TARGET tovra-rf-tool)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/org.example.tovra_rf.tool.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# docs/ keeps its place next to the README, so that the links between them still work: every
# document and picture the README and the user guide link to is installed (test-package.sh
# follows each link). The licence goes in under Debian's name for it.
set(_tovra_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tovra-rf-tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_tovra_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/docs/window.png
        ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/performance.md
        ${PROJECT_SOURCE_DIR}/docs/window-wine.png ${PROJECT_SOURCE_DIR}/docs/window-200.png
        DESTINATION ${_tovra_doc_dir}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${_tovra_doc_dir} RENAME copyright)
# The version has no Debian revision, so Debian takes the package for a native one, whose
# changelog is changelog.gz.
set(_tovra_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${_tovra_changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          ${PROJECT_BINARY_DIR}/changelog
  COMMAND ${TOVRA_GZIP} -9nf ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(tovra_changelog ALL DEPENDS ${_tovra_changelog})
install(FILES ${_tovra_changelog} DESTINATION ${_tovra_doc_dir})

set(TOVRA_PACKAGE_MAINTAINER "TOVRA RF Tool developers <maintainers@tovra-rf.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra-rf-tool)
set(CPACK_PACKAGE_VENDOR "The TOVRA RF Tool developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOVRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure a LoRa radio modem module on a serial port")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tovra-rf-tool_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TOVRA_HOMEPAGE_URL)
  set(CPACK_PACKAGE_HOMEPAGE_URL ${TOVRA_HOMEPAGE_URL})
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TOVRA_HOMEPAGE_URL})
endif()
# Dependencies come from the libraries the binaries link (dpkg-shlibdeps, in dpkg-dev),
# and the window's font (Liberation Sans Narrow) from fonts-liberation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# The bash completion it installs is read by bash-completion. The window in German or
# Chinese: Qt's own translations (qtbase_*.qm) for the standard dialogs' buttons, and a font
# with the Chinese characters. WenQuanYi Micro Hei is small (5 MB installed, Noto Sans CJK
# about 90 MB) and covers Simplified Chinese; every CJK face draws its characters a full
# em wide, so the window's text fits with either.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "bash-completion, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
# postinst and postrm apply the udev rule to adapters already plugged in, and take it off.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary in front as the synopsis line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TOVRA RF Tool reads and writes the settings of a LoRa radio modem module
attached to a serial port, directly or through a USB serial adapter:
carrier frequency, spreading factor, RF mode, bandwidth, output power,
node id, network id, the module's own UART speed and parity, and its
version selector.

The package holds the window (tovra-rf-tool, in the desktop menu) and the
command-line tool tovra-rf, which also provisions many modules at once,
saves and applies settings profiles, and runs a simulated module for
trying the tool without hardware.")

include(CPack)
