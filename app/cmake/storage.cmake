# The store: SQLite is used only here; its tests plant rows through it directly.
find_package(SQLite3 REQUIRED)
target_link_libraries(quarrow_storage PRIVATE SQLite::SQLite3)
if(TARGET test_storage)
  target_link_libraries(test_storage PRIVATE SQLite::SQLite3)
endif()
