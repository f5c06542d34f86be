# The commands area: Boost.Asio runs the asynchronous commands; it stays inside
# the runtime's own unit (header-only, threads from the platform library).
find_package(Boost 1.81 REQUIRED)
target_link_libraries(quarrow_commands PRIVATE Boost::headers)
