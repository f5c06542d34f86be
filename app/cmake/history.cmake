# CLI history: simdjson parses the CLIs' log lines and is used only here.
# Public, because the line reader's header holds a simdjson parser whose
# layout depends on the package's definitions: every file that includes it
# must see the same ones.
find_package(simdjson REQUIRED)
target_link_libraries(quarrow_history PUBLIC simdjson::simdjson)
# liburing opens and reads the log files ahead; only the reader's own file includes it.
pkg_check_modules(LIBURING REQUIRED IMPORTED_TARGET liburing)
target_link_libraries(quarrow_history PRIVATE PkgConfig::LIBURING)
