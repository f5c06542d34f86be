#pragma once
// Where the checkout and the build's programs are. One source generated per
// build defines them, so no test's command line holds an absolute path and
// ccache reuses the tests' objects across clones.

#include <string>

namespace quarrow_test {

const std::string& source_dir();
const std::string& bin_dir();

}  // namespace quarrow_test
