# Provider API client: libcurl is used only by the providers area's HTTP client.
find_package(CURL REQUIRED)
target_link_libraries(quarrow_providers PRIVATE CURL::libcurl)
