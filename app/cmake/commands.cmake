# Command interface: Boost.Asio runs the asynchronous commands (header-only,
# threads come from Threads::Threads of the layer libraries).
find_package(Boost 1.81 REQUIRED)
target_link_libraries(quarrow_app PUBLIC Boost::headers)

# test_commands runs the built quarrow-invoke; both targets exist only after
# this file, so the dependency is added at the end of the directory.
cmake_language(DEFER CALL add_dependencies test_commands quarrow-invoke)
