/*
 * Tests the sign-in directory and the two files kept in it, the signed-out-at marker and the
 * device.lock file, within a single process. The directory's path comes from environment variables
 * and a hash of HOME. The marker is read leniently: what cannot be read as one number counts as 0.
 * The lock is held by the existence of its file, so the tests prepare that file by hand, change
 * its age and then check who may take, keep or remove it. A failed acquisition tells a lock that
 * is busy from a place where none can be made.
 */
#include "velko/signin/signin_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include "age_file.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace velko::signin {
namespace {

using namespace std::chrono_literals;

// The expected names are spelled out and not computed, so a change of the hash shows up here.
// Processes that derived different names from the same HOME would use different directories and no
// longer share a lock.
TEST(SigninDirName, HashesTheHomeValue) {
    EXPECT_EQ(signin_dir_name(std::nullopt), "velko-signin-84222325");
    EXPECT_EQ(signin_dir_name("/home/alice"), "velko-signin-13a54afa");
    // Hashed unchanged: no normalisation of a trailing separator.
    EXPECT_NE(signin_dir_name("/home/alice/"), "velko-signin-13a54afa");
    // A value that is not UTF-8 counts as no value.
    EXPECT_EQ(signin_dir_name("/home/\xFF"), "velko-signin-84222325");
    // An empty HOME gives the same name as an unset one.
    EXPECT_EQ(signin_dir_name(""), "velko-signin-84222325");
}

// The first variable that is set and not empty wins: VELKO_SIGNIN_DIR is used as it stands, while
// XDG_RUNTIME_DIR and then the temporary directory get the hashed name appended.
TEST(SigninDir, FollowsTheDirectoryRule) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::optional<std::string> signin_dir, runtime_dir, home;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"signin dir set", "/srv/signin", "/run/user/1000", "/home/alice", "/srv/signin"},
        {"signin dir empty", "", "/run/user/1000", "/home/alice", "/run/user/1000/velko-signin-13a54afa"},
        {"runtime dir", std::nullopt, "/run/user/1000", "/home/alice",
         "/run/user/1000/velko-signin-13a54afa"},
        {"runtime dir empty", std::nullopt, "", "/home/alice", tmp / "velko-signin-13a54afa"},
        {"neither, HOME unset", std::nullopt, std::nullopt, std::nullopt, tmp / "velko-signin-84222325"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets all four variables, so the environment of the test run cannot decide a
        // result. TMPDIR points into the test's own directory, which is where the last two rows
        // expect their path.
        ScopedEnv env;
        env.set("VELKO_SIGNIN_DIR", c.signin_dir);
        env.set("XDG_RUNTIME_DIR", c.runtime_dir);
        env.set("HOME", c.home);
        env.set("TMPDIR", tmp.path().string());
        EXPECT_EQ(signin_dir(), c.expected);
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "signin_dir touches no file";
}

// The value may have a sign and white space around it, but must be one decimal number that fits 64
// bits. Everything else gives 0, just like a missing file, so a caller cannot tell the two apart.
TEST(SignedOutAt, ReadsTheMarkerValue) {
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: no file
        std::int64_t value;
    };
    // The no-break space is written as a literal of its own because a hexadecimal escape takes in
    // all hex digits that follow: joined to it, the 42 would become part of the escape.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, 0},
        {"number and line feed", "1234\n", 1234},
        {"plus sign between spaces", " +5 ", 5},
        {"negative", "-5", -5},
        {"two numbers", "5 6", 0},
        {"empty", "", 0},
        {"one above the largest", "9223372036854775808", 0},
        {"the largest", "9223372036854775807", INT64_MAX},
        {"the smallest", "-9223372036854775808", INT64_MIN},
        {"a sign alone", "-", 0},
        {"two signs", "+-5", 0},
        {"hexadecimal", "0x10", 0},
        {"Unicode white space",
         "\xC2\xA0"
         "42\xE3\x80\x80",
         42},
        {"not UTF-8", "42\xFF", 0},
        {"only white space", " \t\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps the marker of one row from being read in the next.
        TempDir dir;
        if (c.content) write_text(dir / "signed-out-at", *c.content);
        EXPECT_EQ(read_signed_out_at(dir.path()), c.value);
    }
}

// Following the link would give 77. Opening a FIFO for reading normally waits for a writer, and as
// there is none here, a reader that blocks would hang the test.
TEST(SignedOutAt, NeitherFollowsALinkNorBlocksOnAFifo) {
    TempDir dir;
    write_text(dir / "elsewhere", "77\n");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "signed-out-at");
    EXPECT_EQ(read_signed_out_at(dir.path()), 0);

    // The link has to go first, as mkfifo fails on a name that exists.
    std::filesystem::remove(dir / "signed-out-at");
    ASSERT_EQ(::mkfifo((dir / "signed-out-at").c_str(), 0600), 0);
    EXPECT_EQ(read_signed_out_at(dir.path()), 0);

    // A sign-in directory that is itself a link is not read either.
    TempDir other;
    write_text(other / "signed-out-at", "77\n");
    std::filesystem::create_directory_symlink(other.path(), dir / "linked");
    EXPECT_EQ(read_signed_out_at(dir / "linked"), 0);
    // The same file gives 77 by its real path, so the 0 above is due to the link and not to the
    // content.
    EXPECT_EQ(read_signed_out_at(other.path()), 77);
}

// Follows one lock through its life: taken, refused to a second acquirer, moved, released, and
// released again by going out of scope.
TEST(DeviceLock, IsTheLockFileWithTheProcessId) {
    TempDir tmp;
    auto dir = tmp / "a" / "b" / "signin"; // missing parents are made
    {
        auto lock = acquire_device_lock(dir, 0ms);
        ASSERT_TRUE(lock) << lock.error().error;
        EXPECT_TRUE(lock->armed());
        EXPECT_EQ(lock->path(), dir / "device.lock");
        EXPECT_EQ(read_text(dir / "device.lock"), std::to_string(::getpid()) + "\n");

        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        // The mask drops the file type and keeps all permission bits, so access for the group or
        // others, or a set-user-ID or sticky bit, would fail the comparison.
        EXPECT_EQ(info.st_mode & 07777, 0700u);

        // A second acquisition, also by the same process, finds the file.
        auto second = acquire_device_lock(dir, 0ms);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().kind, LockFailure::Kind::TimedOut);

        // Moving hands over the duty to release. If both objects stayed armed, the old one could
        // delete the file while the new one still counts on it.
        DeviceLock moved = std::move(*lock);
        EXPECT_FALSE(lock->armed());
        release_device_lock(*lock); // disarmed: does nothing
        EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));
        release_device_lock(moved);
        EXPECT_FALSE(moved.armed());
        EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
        // A repeated release finds the object disarmed and has no effect.
        release_device_lock(moved);
    }
    {
        auto lock = acquire_device_lock(dir, 0ms);
        ASSERT_TRUE(lock);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock")) << "going out of use releases the lock";
}

// The ages lie close around the limit of 20 s, 19 on one side and 21 on the other. A time in the
// future is no sign of a dead holder and counts as fresh.
TEST(DeviceLock, TakesOnlyAStaleFileAtOnce) {
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"fresh", 0s, false},     {"19 seconds old", 19s, false},           {"21 seconds old", 21s, true},
        {"a day old", 24h, true}, {"written in the future", -3600s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir / "device.lock", "999999\n");
        // Must follow the write, which sets the modification time to now.
        age_file(dir / "device.lock", c.age);
        auto lock = acquire_device_lock(dir.path(), 0ms);
        ASSERT_EQ(lock.has_value(), c.taken);
        if (lock) {
            EXPECT_EQ(read_text(dir / "device.lock"), std::to_string(::getpid()) + "\n");
        } else {
            EXPECT_EQ(lock.error().kind, LockFailure::Kind::TimedOut);
            // A failed attempt must leave the file as it was, or waiting alone could disturb the
            // holder.
            EXPECT_EQ(read_text(dir / "device.lock"), "999999\n");
        }
    }
}

// Deleting whatever file is there would free a lock that its new holder still relies on, and a
// third process could enter beside it.
TEST(DeviceLock, ReleaseLeavesAFileThatAnotherHolderWrote) {
    TempDir dir;
    auto lock = acquire_device_lock(dir.path(), 0ms);
    ASSERT_TRUE(lock);
    // Another process found this holder's file stale and took the lock over.
    write_text(dir / "device.lock", "999999\n");
    release_device_lock(*lock);
    // The object gives up its claim although it deleted nothing, so its destructor will not try
    // again.
    EXPECT_FALSE(lock->armed());
    EXPECT_EQ(read_text(dir / "device.lock"), "999999\n");
}

// Both jobs write the same process id, so the content cannot show whose file it is. Release has to
// tell the files apart by something else.
TEST(DeviceLock, AHolderThatLostItToATakeoverInItsOwnProcessLeavesTheNewFile) {
    TempDir dir;
    auto first = acquire_device_lock(dir.path(), 0ms);
    ASSERT_TRUE(first);
    // The first job keeps the lock past the stale age; a second job of this process takes it over.
    age_file(dir / "device.lock", 30s);
    auto second = acquire_device_lock(dir.path(), 0ms);
    ASSERT_TRUE(second);
    ASSERT_EQ(read_text(dir / "device.lock"), std::to_string(::getpid()) + "\n") << "the same content";

    release_device_lock(*first);
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock")) << "the second job's file stays";
    auto third = acquire_device_lock(dir.path(), 0ms);
    ASSERT_FALSE(third) << "a third acquirer still waits";
    EXPECT_EQ(third.error().kind, LockFailure::Kind::TimedOut);

    // The refused release above must not have cost the second job its claim: its own release still
    // removes the file.
    release_device_lock(*second);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

// Waiting cannot cure these obstacles, so the result must be Failed and not TimedOut, and it must
// come long before the allowed 3 s are over.
TEST(DeviceLock, FailsAtOnceWhereNoLockCanBeMade) {
    TempDir tmp;
    // An ordinary file in the place of a parent directory stops root as well, which missing
    // permissions would not.
    write_text(tmp / "file", "");
    std::filesystem::create_directory(tmp / "real");
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
    // A stale lock "file" that cannot be removed: a directory in its place.
    std::filesystem::create_directories(tmp / "stuck" / "device.lock");
    // The age is past the limit, so the attempt goes on to the removal instead of treating the
    // lock as held.
    age_file(tmp / "stuck" / "device.lock", 60s);

    struct Case {
        const char* name;
        std::filesystem::path dir;
    };
    const std::vector<Case> cases = {
        {"directory below a file", tmp / "file" / "signin"},
        {"directory is a symbolic link", tmp / "link"},
        {"stale lock that cannot be removed", tmp / "stuck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        auto lock = acquire_device_lock(c.dir, 3000ms);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().kind, LockFailure::Kind::Failed);
        EXPECT_FALSE(lock.error().error.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "no waiting";
    }
    // Nothing may have been created through the link in the directory behind it.
    EXPECT_FALSE(std::filesystem::exists(tmp / "real" / "device.lock"));
}

// Root could write into the directory regardless of its owner, so a refusal here comes from a
// check of the ownership and not from the file system.
TEST(DeviceLock, RefusesAnotherUsersDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    // The result points into storage owned by the C library: it must not be freed, and a later
    // lookup may overwrite it.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    TempDir tmp;
    auto dir = tmp / "theirs";
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto lock = acquire_device_lock(dir, 0ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockFailure::Kind::Failed);
    EXPECT_NE(lock.error().error.find("another user"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

} // namespace
} // namespace velko::signin
