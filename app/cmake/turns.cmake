# Chat turns: PCRE2 reads the hand-over summaries (Unicode classes, caseless, line mode).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(quarrow_turns PRIVATE PkgConfig::PCRE2)
