# CLI history: simdjson parses the CLIs' log lines and is used only here.
find_package(simdjson REQUIRED)
target_link_libraries(quarrow_history PRIVATE simdjson::simdjson)
