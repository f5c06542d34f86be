# Provider API client: libcurl, used only by the providers area's HTTP client.
# It links to the layer library that holds the area (the whole app layer
# today); once areas are libraries of their own it belongs to providers alone.
find_package(CURL REQUIRED)
target_link_libraries(quarrow_app PRIVATE CURL::libcurl)
