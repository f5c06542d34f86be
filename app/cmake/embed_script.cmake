# cmake -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_script.cmake
# Writes a C++ source defining `const std::string_view <ns>::<name>` with the
# file's bytes, every byte escaped so no text of the file can end the literal.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
set(lines "")
set(at 0)
while(at LESS length)
  # 32 bytes a line.
  string(SUBSTRING "${hex}" ${at} 64 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
  string(APPEND lines "    \"${chunk}\"\n")
  math(EXPR at "${at} + 64")
endwhile()
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "// Generated from ${name}; edit that file instead.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
constexpr char kText[] =
${lines}    \"\";
}  // namespace
extern const std::string_view ${SYMBOL};
const std::string_view ${SYMBOL}(kText, sizeof kText - 1);
}  // namespace ${NAMESPACE}
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
