#pragma once
// A tree in a temporary folder, and its folder "w" as a local workspace and as
// one on the loopback sshd, for the tests that compare the two variants.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "process/ssh_fixture.hpp"
#include "process/workspace_target.hpp"
#include "support/walk_fixture.hpp"

namespace quarrow::workspace {

class SshWorkspaceTest : public ::testing::Test {
 protected:
  // Their answers, not the connection, are what these tests compare: one connection carries every run.
  static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(/*shared_connection=*/true); }
  static void TearDownTestSuite() { server_.reset(); }

  // Skips the test when the loopback sshd cannot run here.
  void make_workspace(const quarrow_test::Tree& tree) {
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
    ::chmod(top_.path().c_str(), 0755);
    quarrow_test::make_tree(top_.path(), tree);
    root_ = std::filesystem::canonical(top_.file("w")).string();
  }

  process::WorkspaceTarget remote() const {
    return process::RemoteTarget{root_, server_->key_login(server_->user)};
  }
  process::WorkspaceTarget local() const { return process::LocalTarget{root_}; }

  static inline std::unique_ptr<test::SshServer> server_;
  quarrow_test::TempDir top_;
  std::string root_;
};

}  // namespace quarrow::workspace
