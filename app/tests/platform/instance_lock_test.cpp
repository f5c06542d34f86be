#include "platform/instance_lock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::TempDir;

TEST(InstanceLock, OneHolderAtATimeNamedInTheLockFile) {
  TempDir tmp;
  EXPECT_FALSE(instance_lock_holder(tmp.path()));  // no lock file yet

  auto first = InstanceLock::acquire(tmp.path());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(*first);
  struct stat st {};
  ASSERT_EQ(::stat(tmp.file(kInstanceLockFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(instance_lock_holder(tmp.path()), ::getpid());

  // The lock belongs to the open file, so even a second opener in this process is refused.
  auto second = InstanceLock::acquire(tmp.path());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(*second);

  first->reset();  // closing the file lets go
  EXPECT_FALSE(instance_lock_holder(tmp.path()));
  auto third = InstanceLock::acquire(tmp.path());
  ASSERT_TRUE(third.ok() && *third);
}

TEST(InstanceLock, StateFileWritesStopOnceLeftToTheRunningProgram) {
  TempDir tmp;
  ASSERT_TRUE(write_state_file(tmp.file("settings.json"), "{}").ok());
  leave_state_files_to_running_program();
  auto refused = write_state_file(tmp.file("settings.json"), "{\"changed\":1}");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Quarrow is running on this data folder; use its window or stop it first.");
  EXPECT_EQ(quarrow_test::read_file(tmp.file("settings.json")), "{}");
}

}  // namespace
}  // namespace quarrow
