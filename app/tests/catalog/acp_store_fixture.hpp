#pragma once
// The store as the program assembles it (catalog steps included, no CLI
// detection), over the private HOME and data folder of CatalogHome, with its
// project root moved into the test's own project folder.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "catalog/catalog_startup.hpp"
#include "catalog_test_support.hpp"
#include "core/startup.hpp"

namespace quarrow::catalog::test {

class AssembledStore : public CatalogHome {
 protected:
  std::string project = make("project");
  std::shared_ptr<core::AppStore> store;

  void SetUp() override { start(); }

  // A fresh start: what lives only in memory is gone.
  void start() {
    core::StartupSteps steps;
    add_startup_steps(steps);
    auto started = core::start_core(nullptr, std::move(steps), core::StartOptions{false});
    ASSERT_TRUE(started.core) << (started.fatal ? started.fatal->line() : "");
    store = started.core->store;
    ASSERT_TRUE(
        store->state->with([&](records::AppStateDto& s) { s.workspace.project_root = project; }).ok());
  }

  // Writes a file below the project folder, making its folders.
  std::string put_project(const std::string& relative, const std::string& text) {
    const std::string path = project + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    quarrow_test::write_file(path, text);
    return path;
  }
};

}  // namespace quarrow::catalog::test
