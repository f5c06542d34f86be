# Chat turns: PCRE2 reads the hand-over summaries (Unicode classes, caseless, line mode).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(quarrow_turns PRIVATE PkgConfig::PCRE2)
# The 8-bit library, for every source that includes pcre2.h (the unity batches share one definition).
target_compile_definitions(quarrow_turns PRIVATE PCRE2_CODE_UNIT_WIDTH=8)
