# The automation tests run the quarrow-automation harness.
if(TARGET test_automation)
  quarrow_link_after(test_automation quarrow-automation)
endif()

# The report mails and the completion webhook go out through libcurl.
find_package(CURL REQUIRED)
target_link_libraries(quarrow_automation PRIVATE CURL::libcurl)
