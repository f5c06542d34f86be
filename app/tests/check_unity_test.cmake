# The unity check against small fixtures: each way two sources of an area
# could meet in a batch fails it, sources that keep apart pass.
#   cmake -DAPP_DIR=<repo>/app -DWORK=<empty folder> -P check_unity_test.cmake
cmake_minimum_required(VERSION 3.25)
set(fixture ${WORK}/app)

# Sources and headers the cases are made of.
set(helper [=[namespace quarrow::core { namespace { int helper() { return 1; } } }]=])
set(other_helper [=[namespace quarrow::core { namespace { int other() { return 2; } } }]=])
set(static_helper [=[namespace quarrow::core { static int helper() { return 3; } }]=])
set(limit [=[namespace quarrow::core { constexpr int kLimit = 4; }]=])
set(row_type [=[namespace { struct Row { int x = 0; }; }]=])
set(json_alias [=[namespace { using Json = nlohmann::json; }]=])
set(ordered_json_alias [=[namespace { using Json = nlohmann::ordered_json; }]=])
set(records_header [=[namespace quarrow::records { int helper(); }]=])
set(records_helper [=[namespace quarrow::core { namespace { using records::helper; } }]=])
set(core_header [=[namespace quarrow::core { int helper(long); }]=])
set(peers_header [=[namespace quarrow_test::peers { inline int start_fake() { return 0; } }]=])
set(uses_peers [=[using namespace quarrow_test::peers;]=])
set(start_fake [=[namespace { int start_fake() { return 1; } }]=])
set(macro [=[#define HELPER 1]=])
set(macro_undefined "#define HELPER 1\n#undef HELPER\n")
set(test_case [=[namespace { TEST(Core, Starts) {} }]=])
set(hidden_friend [=[namespace { struct A { friend void PrintTo(const A&, int*) {} }; }]=])

# expect(<must_fail> <label> <path> <variable> [<path> <variable>]...): the
# fixture holds just those files (each the text of its variable).
set(wrong)
function(expect must_fail label)
  file(REMOVE_RECURSE ${fixture})
  file(MAKE_DIRECTORY ${fixture}/src ${fixture}/tests)
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path variable)
    file(WRITE ${fixture}/${path} "${${variable}}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${fixture} -P ${APP_DIR}/check_unity.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  string(COMPARE NOTEQUAL "${rc}" "0" failed)
  if(NOT failed EQUAL must_fail)
    set(wrong ${wrong} "${label} (check failed: ${failed}) ${err}" PARENT_SCOPE)
  endif()
endfunction()

expect(0 "names of their own that differ" src/core/a.cpp helper src/core/b.cpp other_helper)
expect(1 "one helper name in two sources" src/core/a.cpp helper src/core/b.cpp helper)
expect(1 "a static function and an anonymous one" src/core/a.cpp helper src/core/b.cpp static_helper)
expect(1 "one constant in two sources" src/core/a.cpp limit src/core/b.cpp limit)
expect(1 "one type in two tests" tests/core/a_test.cpp row_type tests/core/b_test.cpp row_type)
expect(0 "aliases of the same type" tests/core/a_test.cpp json_alias tests/core/b_test.cpp json_alias)
expect(1 "aliases of different types" tests/core/a_test.cpp json_alias tests/core/b_test.cpp ordered_json_alias)
expect(0 "a library source and its area's test" src/core/a.cpp helper tests/core/a_test.cpp helper)
expect(0 "sources of two areas" src/core/a.cpp helper src/git/a.cpp helper)
expect(1 "a using-declaration and a name of its own" src/records/text.hpp records_header
       src/core/a.cpp records_helper src/core/b.cpp helper)
expect(1 "a name of the area's header" src/core/core.hpp core_header src/core/a.cpp helper)
expect(1 "a name another test imports with using namespace" tests/peers/fake.hpp peers_header
       tests/core/a_test.cpp uses_peers tests/core/b_test.cpp start_fake)
expect(0 "a name only another area's test header declares" tests/git/fake.hpp peers_header
       tests/core/a_test.cpp uses_peers tests/core/b_test.cpp start_fake)
expect(1 "a macro left defined" src/core/a.cpp macro)
expect(0 "a macro undefined at the end" src/core/a.cpp macro_undefined)
expect(1 "one test in two files" tests/core/a_test.cpp test_case tests/core/b_test.cpp test_case)
expect(0 "hidden friends of one name" tests/core/a_test.cpp hidden_friend tests/core/b_test.cpp hidden_friend)

file(REMOVE_RECURSE ${fixture})
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "the unity check judged these wrongly:\n  ${text}")
endif()
