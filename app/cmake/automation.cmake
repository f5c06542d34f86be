# The automation tests run the quarrow-automation harness.
if(TARGET test_automation)
  add_dependencies(test_automation quarrow-automation)
endif()
