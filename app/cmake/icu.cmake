# Unicode case mapping of the record kit: ICU stays private to the one
# translation unit that uses it; static linking still carries it upward.
find_package(ICU 72 REQUIRED COMPONENTS uc)
target_link_libraries(quarrow_records PRIVATE ICU::uc)
