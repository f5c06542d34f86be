#pragma once
// The fake model provider of one test; a start failure fails the test.

#include <string>

#include <gtest/gtest.h>

#include "providers/fake_provider_server.hpp"
#include "support/scoped_env.hpp"

namespace quarrow_test {

class FakeProvider : public FakeProviderServer {
 public:
  explicit FakeProvider(const std::string& cert = "", const std::string& key = "")
      : FakeProviderServer(cert, key) {
    if (!error().empty()) ADD_FAILURE() << error();
  }
};

}  // namespace quarrow_test
