#include "platform/instance_lock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::TempDir;

TEST(InstanceLock, OneHolderAtATimeNamedWithItsKindInTheLockFile) {
  TempDir tmp;
  EXPECT_FALSE(instance_lock_holder(tmp.path()));  // no lock file yet

  auto first = InstanceLock::acquire(tmp.path(), FolderOwnerKind::session);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(*first);
  struct stat st {};
  ASSERT_EQ(::stat(tmp.file(kInstanceLockFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto holder = instance_lock_holder(tmp.path());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, ::getpid());
  EXPECT_EQ(holder->kind, FolderOwnerKind::session);

  // The lock belongs to the open file, so even a second opener in this process is refused.
  for (auto kind : {FolderOwnerKind::program, FolderOwnerKind::invoke, FolderOwnerKind::session}) {
    auto second = InstanceLock::acquire(tmp.path(), kind);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(*second);
  }

  first->reset();  // closing the file lets go
  EXPECT_FALSE(instance_lock_holder(tmp.path()));
  auto third = InstanceLock::acquire(tmp.path(), FolderOwnerKind::program);
  ASSERT_TRUE(third.ok() && *third);
  EXPECT_EQ(instance_lock_holder(tmp.path())->kind, FolderOwnerKind::program);
}

// A folder its user cannot write (a read-only mount, a copy kept elsewhere):
// its lock file is still locked as it is, by one process at a time; without
// a lock file nobody holds it, and nobody may serve it.
TEST(InstanceLock, AFolderThatCannotBeWrittenIsHeldByOneAtATime) {
  TempDir tmp;
  {
    auto made = InstanceLock::acquire(tmp.path(), FolderOwnerKind::program);
    ASSERT_TRUE(made.ok() && *made);
  }
  ASSERT_EQ(::chmod(tmp.file(kInstanceLockFile).c_str(), 0644), 0);
  TempDir empty;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(empty.path().c_str(), 0555), 0);
  quarrow_test::expect_as_nobody(
      [&] {
        auto first = InstanceLock::acquire(tmp.path(), FolderOwnerKind::program);
        if (!first.ok() || !*first) return std::string("first: ") + (first.ok() ? "none" : first.error());
        auto second = InstanceLock::acquire(tmp.path(), FolderOwnerKind::program);
        if (!second.ok() || *second) return std::string("second was not refused");
        if (!instance_lock_holder(tmp.path())) return std::string("no holder seen");
        auto none = InstanceLock::acquire(empty.path(), FolderOwnerKind::program);
        return none.ok() ? std::string("a folder without a lock file was held") : std::string("ok");
      },
      "ok");
  ::chmod(empty.path().c_str(), 0755);
}

}  // namespace
}  // namespace quarrow
