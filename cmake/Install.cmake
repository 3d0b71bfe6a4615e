# Installing the sample book's player and packaging it for Debian.
#
#   <prefix>/lib/vellora/<catalogue code>/   the disc tree: the player, its
#                                            audio filter, helpers (system/), documents,
#                                            the outside player and the tracks
#   <prefix>/bin/vellora                     a relative link to that player
#   <prefix>/share/applications/<id>.desktop the menu entry
#   <prefix>/share/icons/hicolor/NxN/apps/   the book's icon
#   <prefix>/share/metainfo/<id>.metainfo.xml
#   <prefix>/share/man/man1/vellora.1.gz
#   <prefix>/share/doc/<package>/            copyright, notices, changelog
#
# The player finds its book beside its own executable (the link resolves to
# it), so the tree is relocatable within the prefix. `cpack -G DEB` in the
# build folder makes the .deb from the same rules.
if(VELLORA_FUZZ OR NOT TARGET vellora OR NOT DEFINED VELLORA_DISC_DIR)
  return()
endif()

# The book's credits, from its one source.
file(STRINGS ${VELLORA_BOOK_SOURCE} credits REGEX "^@(code|title|author|publisher)[ \t]" ENCODING UTF-8)
foreach(line IN LISTS credits)
  if(line MATCHES "^@([a-z]+)[ \t]+(.*[^ \t])")
    string(TOUPPER "${CMAKE_MATCH_1}" key)
    set(VELLORA_BOOK_${key} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT VELLORA_BOOK_CODE MATCHES "^[A-Za-z0-9][A-Za-z0-9-]*$")
  message(FATAL_ERROR "install: the book's catalogue code \"${VELLORA_BOOK_CODE}\" is not usable as a folder name")
endif()
set(VELLORA_CATALOGUE_CODE ${VELLORA_BOOK_CODE})
string(TOLOWER "vellora-${VELLORA_BOOK_CODE}" VELLORA_PACKAGE_NAME)
# Reverse-DNS, lower case, no hyphens (AppStream's rules for a component id).
string(REPLACE "-" "_" id_tail "${VELLORA_BOOK_CODE}")
string(TOLOWER "org.vellora.${id_tail}" VELLORA_APP_ID)
set(VELLORA_COMMAND vellora)
set(book_dir lib/vellora/${VELLORA_BOOK_CODE})
set(doc_dir share/doc/${VELLORA_PACKAGE_NAME})
set(pkg ${PROJECT_BINARY_DIR}/packaging)
set(src ${PROJECT_SOURCE_DIR}/packaging)

configure_file(${src}/vellora.desktop.in ${pkg}/${VELLORA_APP_ID}.desktop @ONLY)
configure_file(${src}/metainfo.xml.in ${pkg}/${VELLORA_APP_ID}.metainfo.xml @ONLY)
configure_file(${src}/vellora.1 ${pkg}/vellora.1 @ONLY)
configure_file(${src}/changelog.in ${pkg}/changelog @ONLY)
file(CREATE_LINK ../${book_dir}/vellora ${pkg}/vellora SYMBOLIC)

# Compressed as Debian wants them (no name or time stamp in the gzip header).
find_program(VELLORA_GZIP gzip REQUIRED)
set(icon_sizes 16 24 32 48 64 128 256)
set(icons "")
foreach(size IN LISTS icon_sizes)
  list(APPEND icons ${pkg}/icons/icon-${size}.png)
endforeach()
add_custom_command(OUTPUT ${pkg}/vellora.1.gz ${pkg}/changelog.gz
  COMMAND ${VELLORA_GZIP} -9nkf ${pkg}/vellora.1 ${pkg}/changelog
  DEPENDS ${pkg}/vellora.1 ${pkg}/changelog
  COMMENT "packaging: man page and changelog"
  VERBATIM)
add_custom_command(OUTPUT ${icons}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vellora_skinart> --out ${pkg}/skin --texts ${PROJECT_SOURCE_DIR}/tools/skinart/texts
          --icons ${pkg}/icons
  DEPENDS vellora_skinart
  COMMENT "packaging: the book's icon for the desktop"
  VERBATIM)
add_custom_target(vellora_packaging_files ALL DEPENDS ${pkg}/vellora.1.gz ${pkg}/changelog.gz ${icons})

# The disc tree as the build lays it out, helpers in system/ included (the
# player looks them up beside itself).
install(DIRECTORY ${VELLORA_DISC_DIR}/ DESTINATION ${book_dir} USE_SOURCE_PERMISSIONS)
# install(DIRECTORY) copies programs as they are: strip them here when asked
# (cmake --install --strip, and CPack).
set(programs vellora orvoaudio.ax system/regsvr32 wa/winamp)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(p ${programs})
      set(f \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${book_dir}/\${p}\")
      if(EXISTS \"\${f}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                                --remove-section=.note \"\${f}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")
install(FILES ${pkg}/vellora DESTINATION bin)
install(FILES ${pkg}/${VELLORA_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${pkg}/${VELLORA_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size IN LISTS icon_sizes)
  install(FILES ${pkg}/icons/icon-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${VELLORA_APP_ID}.png)
endforeach()
install(FILES ${pkg}/vellora.1.gz DESTINATION share/man/man1)
install(FILES ${src}/copyright ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md ${pkg}/changelog.gz
        DESTINATION ${doc_dir})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELLORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vellora developers")
set(CPACK_PACKAGE_CONTACT "The Vellora developers <packaging@vellora.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audiobook «${VELLORA_BOOK_TITLE}» with its own player")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The audiobook by ${VELLORA_BOOK_AUTHOR} (catalogue code ${VELLORA_BOOK_CODE})
together with the skinned player of its disc: the book's chapters and
tracks, bookmarks, recent positions, transport buttons and side texts.
The player remembers per user where the listener stopped.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the libraries the player opens itself when
# the sound first needs them (GStreamer with its base library, GLib's
# GObject, libmpg123; the versions of the functions it calls), the plugins
# of the graph, Qt's window plugin, a font, xdg-open for the documents.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libgstreamer1.0-0 (>= 1.16.0), libglib2.0-0 (>= 2.37.3), libmpg123-0 (>= 1.28.0), gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, qt6-qpa-plugins, fonts-liberation2 | fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
