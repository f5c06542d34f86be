#pragma once
// The python3 the tests' loopback servers run on: Debian's, which scripts/setup
// provides, rather than whatever PATH finds first. A version manager's shim on
// PATH costs more CPU per start than the server it starts.

#include <unistd.h>

#include <string>

namespace quarrow_test {

inline std::string python3() {
  static const std::string path = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  return path;
}

}  // namespace quarrow_test
