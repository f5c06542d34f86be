# The unity batches against small fixtures: each way two sources of an area
# could meet in a batch keeps them apart, sources that cannot meet share one,
# and a small project whose sources define the same file-local helpers builds,
# before and after an edit adds another.
#   cmake -DAPP_DIR=<repo>/app -DWORK=<empty folder> -DCTAGS=<universal-ctags>
#         -DGENERATOR=<cmake generator> -P check_unity_test.cmake
cmake_minimum_required(VERSION 3.25)
set(fixture ${WORK}/app)
set(plan ${APP_DIR}/cmake/unity_plan.cmake)

# Sources and headers the cases are made of.
set(helper [=[namespace quarrow::core { namespace { int helper() { return 1; } } }]=])
set(other_helper [=[namespace quarrow::core { namespace { int other() { return 2; } } }]=])
set(static_helper [=[namespace quarrow::core { static int helper() { return 3; } }]=])
set(limit [=[namespace quarrow::core { constexpr int kLimit = 4; }]=])
set(row_type [=[namespace { struct Row { int x = 0; }; }]=])
set(json_alias [=[namespace { using Json = nlohmann::json; }]=])
set(ordered_json_alias [=[namespace { using Json = nlohmann::ordered_json; }]=])
set(records_json [=[namespace quarrow::records { using Json = nlohmann::json; }]=])
set(core_json [=[namespace quarrow::core { using Json = records::Json; }]=])
set(aliased_json "namespace qr = quarrow::records;\nusing qr::Json;\n")
set(records_header [=[namespace quarrow::records { int helper(); }]=])
set(records_helper [=[namespace quarrow::core { namespace { using records::helper; } }]=])
set(core_header [=[namespace quarrow::core { int helper(long); }]=])
set(defines_helper [=[namespace quarrow::core { int helper(long) { return 5; } }]=])
set(defines_overload [=[namespace quarrow::core { int helper(int) { return 6; } }]=])
set(peers_header [=[namespace quarrow_test::peers { inline int start_fake() { return 0; } }]=])
set(uses_peers [=[using namespace quarrow_test::peers;]=])
set(start_fake [=[namespace { int start_fake() { return 1; } }]=])
set(wild [=[namespace { enum Wild { kMatch, kNoMatch }; }]=])
set(other_wild [=[namespace { enum OtherWild { kMatch }; }]=])
set(tame [=[namespace { enum class Tame { kMatch }; }]=])
set(other_tame [=[namespace { enum class OtherTame { kMatch }; }]=])
set(macro [=[#define HELPER 1]=])
set(macro_undefined "#define HELPER 1\n#undef HELPER\n")
set(hidden_friend [=[namespace { struct A { friend void PrintTo(const A&, int*) {} }; }]=])

# expect(<together|apart|alone> <label> <path> <variable> [<path> <variable>]...):
# the fixture holds just those files (each the text of its variable); the last
# source shares a batch with the first, is in another, or compiles by itself.
set(wrong)
function(expect want label)
  file(REMOVE_RECURSE ${fixture})
  file(MAKE_DIRECTORY ${fixture}/src ${fixture}/tests ${WORK}/out)
  set(files ${ARGN})
  set(sources)
  while(files)
    list(POP_FRONT files path variable)
    file(WRITE ${fixture}/${path} "${${variable}}\n")
    if(path MATCHES "\\.cpp$")
      list(APPEND sources ${fixture}/${path})
    endif()
  endwhile()
  list(JOIN sources "\n" members)
  file(WRITE ${WORK}/members.txt "${members}\n")
  file(REMOVE_RECURSE ${WORK}/out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCTAGS=${CTAGS} -DMODE=headers -DAPP_DIR=${fixture}
                          -DOUT=${WORK}/headers.txt -P ${plan} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} -DCTAGS=${CTAGS} -DMEMBERS=${WORK}/members.txt
                            -DHEADERS=${WORK}/headers.txt -DOUT=${WORK}/out -DSLOTS=4 -DBATCH=8
                            -DSTAMP=${WORK}/stamp.txt -P ${plan} RESULT_VARIABLE rc ERROR_VARIABLE err)
  endif()
  if(NOT rc EQUAL 0)
    set(wrong ${wrong} "${label}: the plan failed: ${err}" PARENT_SCOPE)
    return()
  endif()
  list(GET sources 0 first)
  list(GET sources -1 last)
  set(got "")
  file(GLOB batches ${WORK}/out/batch_*.cpp)
  foreach(batch IN LISTS batches)
    file(STRINGS ${batch} lines REGEX "^#include ")
    string(REGEX MATCHALL "[^/\"]+\\.cpp\"" names "${lines}")
    get_filename_component(first_name ${first} NAME)
    get_filename_component(last_name ${last} NAME)
    if("${last_name}\"" IN_LIST names)
      list(LENGTH names size)
      if("${first_name}\"" IN_LIST names)
        set(got together)
      elseif(size EQUAL 1)
        set(got alone)
      else()
        set(got apart)
      endif()
    endif()
  endforeach()
  # Two sources apart in batches of one each: the last is apart, not alone.
  if(got STREQUAL "alone" AND NOT want STREQUAL "alone")
    file(READ ${WORK}/out/apart.txt why)
    if(NOT why MATCHES "by itself")
      set(got apart)
    endif()
  endif()
  if(NOT got STREQUAL want)
    set(wrong ${wrong} "${label} (${got}, not ${want})" PARENT_SCOPE)
  endif()
endfunction()

expect(together "names of their own that differ" src/core/a.cpp helper src/core/b.cpp other_helper)
expect(apart "one helper name in two sources" src/core/a.cpp helper src/core/b.cpp helper)
expect(apart "a static function and an anonymous one" src/core/a.cpp helper src/core/b.cpp static_helper)
expect(apart "one constant in two sources" src/core/a.cpp limit src/core/b.cpp limit)
expect(apart "one type in two tests" tests/core/a_test.cpp row_type tests/core/b_test.cpp row_type)
expect(together "aliases of the same type" tests/core/a_test.cpp json_alias tests/core/b_test.cpp json_alias)
expect(together "aliases of one type, one through a header's alias" src/records/json.hpp records_json
       src/core/a.cpp json_alias src/core/b.cpp core_json)
expect(apart "one value of two plain enums" src/core/a.cpp wild src/core/b.cpp other_wild)
expect(together "one value of two enum classes" src/core/a.cpp tame src/core/b.cpp other_tame)
expect(together "aliases of one type, one through a namespace alias" src/records/json.hpp records_json
       src/core/a.cpp json_alias src/core/b.cpp aliased_json)
expect(apart "aliases of different types" tests/core/a_test.cpp json_alias tests/core/b_test.cpp ordered_json_alias)
expect(apart "a using-declaration and a name of its own" src/records/text.hpp records_header
       src/core/a.cpp records_helper src/core/b.cpp helper)
expect(apart "a function one source defines and another's own name" src/core/a.cpp defines_helper
       src/core/b.cpp helper)
expect(together "overloads two sources define" src/core/a.cpp defines_helper src/core/b.cpp defines_overload)
expect(alone "a name of the area's header" src/core/core.hpp core_header src/core/a.cpp other_helper
       src/core/b.cpp helper)
expect(apart "a name another test imports with using namespace" tests/peers/fake.hpp peers_header
       tests/core/a_test.cpp uses_peers tests/core/b_test.cpp start_fake)
expect(together "a name only another area's test header declares" tests/git/fake.hpp peers_header
       tests/core/a_test.cpp uses_peers tests/core/b_test.cpp start_fake)
expect(alone "a macro left defined" src/core/a.cpp other_helper src/core/b.cpp macro)
expect(together "a macro undefined at the end" src/core/a.cpp other_helper src/core/b.cpp macro_undefined)
expect(together "hidden friends of one name" tests/core/a_test.cpp hidden_friend tests/core/b_test.cpp hidden_friend)

# A project built with the batches: its sources define the same file-local
# helpers, each with its own answer, and the program prints them all.
set(project ${WORK}/project)
file(REMOVE_RECURSE ${project})
file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(unity_fixture CXX)
set(QUARROW_UNITY_ALONE)
include(${APP_DIR}/cmake/unity.cmake)
file(GLOB sources CONFIGURE_DEPENDS \${CMAKE_CURRENT_SOURCE_DIR}/src/core/*.cpp)
quarrow_batch_sources(sources core)
add_executable(answers main.cpp \${sources})
")
file(WRITE ${project}/main.cpp [=[
#include <cstdio>
int answer_a();
int answer_b();
int answer_c();
int main() { std::printf("%d %d %d\n", answer_a(), answer_b(), answer_c()); }
]=])
file(WRITE ${project}/src/core/a.cpp "namespace { int helper() { return 1; } }\nint answer_a() { return helper(); }\n")
file(WRITE ${project}/src/core/b.cpp "static int helper() { return 2; }\nint answer_b() { return helper(); }\n")
file(WRITE ${project}/src/core/c.cpp "int answer_c() { return 3; }\n")
# build(<expected output> <what>)
function(build expected what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${project}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    set(wrong ${wrong} "the project failed to build ${what}: ${out}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${project}/build/answers OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT printed STREQUAL expected)
    set(wrong ${wrong} "the project printed \"${printed}\" ${what}, not \"${expected}\"" PARENT_SCOPE)
  endif()
endfunction()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build -G ${GENERATOR}
                -DCMAKE_CXX_COMPILER_LAUNCHER= RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  list(APPEND wrong "the project failed to configure: ${err}")
else()
  build("1 2 3" "at first")
  # An edit gives the third source the helper too: the next build moves it.
  file(WRITE ${project}/src/core/c.cpp "namespace { int helper() { return 3; } }\nint answer_c() { return helper(); }\n")
  build("1 2 3" "once a third source defines the helper")
  # A fourth one needs more batch files than the build made: that build says
  # so and the next one configures again and passes.
  file(WRITE ${project}/src/core/d.cpp "namespace { int helper() { return 4; } }\nint answer_d() { return helper(); }\n")
  file(WRITE ${project}/main.cpp "#include <cstdio>\nint answer_a();\nint answer_b();\nint answer_c();\nint answer_d();\n"
             "int main() { std::printf(\"%d %d %d %d\\n\", answer_a(), answer_b(), answer_c(), answer_d()); }\n")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${project}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "core need 4 unity[ \n]+batches.*build[ \n]+again")
    list(APPEND wrong "a plan past the build's batch files did not ask for another build: ${out}")
  endif()
  build("1 2 3 4" "once a fourth source defines the helper")
endif()

file(REMOVE_RECURSE ${fixture} ${project})
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "the unity batches judged these wrongly:\n  ${text}")
endif()
