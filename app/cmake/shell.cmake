# Desktop shell: embedded page, zlib, optional WebKitGTK window module, D-Bus notifications.
find_package(ZLIB REQUIRED)

# Host tool that packs web/dist into a generated source (kept out of bin/).
add_executable(quarrow-pack-page ${CMAKE_CURRENT_SOURCE_DIR}/tools/pack/pack_page_assets.cpp)
target_link_libraries(quarrow-pack-page PRIVATE ZLIB::ZLIB)
set_target_properties(quarrow-pack-page PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host-tools)

set(QUARROW_PAGE_DIST ${PROJECT_SOURCE_DIR}/web/dist)
# CONFIGURE_DEPENDS re-globs on every build, so a page built after configuring is picked up.
file(GLOB_RECURSE QUARROW_PAGE_FILES CONFIGURE_DEPENDS ${QUARROW_PAGE_DIST}/*)
set(QUARROW_PAGE_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/page_assets_data.cpp)
add_custom_command(
  OUTPUT ${QUARROW_PAGE_CPP}
  COMMAND quarrow-pack-page ${QUARROW_PAGE_DIST} ${QUARROW_PAGE_CPP}
  DEPENDS quarrow-pack-page ${QUARROW_PAGE_FILES}
  COMMENT "Packing the page assets"
  VERBATIM)
# A target of its own: a custom command waits for every library of the target it
# belongs to, and the shell's sources wait for its output.
add_library(quarrow_shell_page OBJECT ${QUARROW_PAGE_CPP})
target_include_directories(quarrow_shell_page PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quarrow_shell PRIVATE quarrow_shell_page)
target_link_libraries(quarrow_shell PRIVATE ZLIB::ZLIB)
find_package(Boost 1.81 REQUIRED)
target_link_libraries(quarrow_shell PRIVATE Boost::headers)
if(TARGET test_shell)
  target_link_libraries(test_shell PRIVATE Boost::headers ZLIB::ZLIB)
endif()

pkg_check_modules(QUARROW_GIO IMPORTED_TARGET gio-2.0)
if(QUARROW_GIO_FOUND)
  target_link_libraries(quarrow_shell PUBLIC PkgConfig::QUARROW_GIO)
  # For the whole library: a unity batch compiles its sources as one unit.
  target_compile_definitions(quarrow_shell PRIVATE QUARROW_HAVE_GIO=1)
endif()

if(QUARROW_WITH_WEBKIT)
  pkg_check_modules(QUARROW_WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
endif()
if(QUARROW_WEBKIT_FOUND)
  # The window is a module beside the program, loaded only when a window opens,
  # so --browser and --headless start without GTK and WebKit.
  add_library(quarrow-window MODULE ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/modules/gtk_window.cpp)
  target_include_directories(quarrow-window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_compile_options(quarrow-window PRIVATE ${QUARROW_WARNINGS} -fvisibility=hidden)
  target_link_libraries(quarrow-window PRIVATE PkgConfig::QUARROW_WEBKIT)
  set_target_properties(quarrow-window PROPERTIES PREFIX "" OUTPUT_NAME quarrow-window SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  message(STATUS "Quarrow: native window with WebKitGTK ${QUARROW_WEBKIT_VERSION}")
else()
  message(STATUS "Quarrow: no WebKitGTK 4.1, the program serves the page to a browser")
endif()

# The updater: release feed over libcurl, minisign signatures with libsodium. The feed address and
# the public key (base64 of the minisign public-key file) are settings of the build.
set(QUARROW_UPDATER_ENDPOINT "" CACHE STRING "Release feed (latest.json) the updater reads")
set(QUARROW_UPDATER_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file updates are signed with")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/shell/updater/updater_build.hpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/updater/updater_build.hpp @ONLY)
find_package(CURL REQUIRED)
pkg_check_modules(QUARROW_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(quarrow_shell PRIVATE CURL::libcurl PkgConfig::QUARROW_SODIUM)
