#pragma once
// The fake model provider of one test (a start failure fails the test), and
// the GET requests the tests send it.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "providers/fake_provider_server.hpp"
#include "providers/http_client.hpp"
#include "support/scoped_env.hpp"

namespace quarrow_test {

class FakeProvider : public FakeProviderServer {
 public:
  explicit FakeProvider(const std::string& cert = "", const std::string& key = "")
      : FakeProviderServer(cert, key) {
    if (!error().empty()) ADD_FAILURE() << error();
  }
};

// A GET of `url`, as the tests send it to the fake.
inline quarrow::providers::HttpRequest get_request(const std::string& url,
                                                   std::vector<quarrow::providers::HttpHeader> headers = {}) {
  quarrow::providers::HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  return request;
}

}  // namespace quarrow_test
