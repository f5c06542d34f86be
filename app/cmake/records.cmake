# Records: ICU serves the one case-mapping unit; static linking still carries
# it to whatever links the records.
find_package(ICU 72 REQUIRED COMPONENTS uc)
target_link_libraries(quarrow_records PRIVATE ICU::uc)
