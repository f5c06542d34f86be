# Platform: the credential store (libsecret) and identifiers (libuuid) stay in
# their own units; nothing above links them directly.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
target_link_libraries(quarrow_platform PRIVATE PkgConfig::LIBSECRET PkgConfig::UUID)
