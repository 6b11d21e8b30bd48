/*
 * Checks the making and opening of a directory that belongs to this user alone, and the reading
 * and writing of files through its open descriptor. The tests build real directories, links and
 * FIFOs in a temporary folder, then compare modes, kinds of failure and error texts. Creating and
 * opening are run on the same obstacles, since both must refuse them. Checks on the link targets
 * show that a refusal had no effect elsewhere.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.hpp"
#include "velko/platform/private_dir.hpp"

using namespace velko::platform;
namespace fs = std::filesystem;
using Kind = PrivateDirFailure::Kind;

namespace {

// Uses lstat so that a link would show its own mode and not its target's. The mask keeps the
// permission bits with set-user-ID, set-group-ID and sticky, and drops the file type.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so other threads see it too.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(PrivateDir, IsMadeForThisUserAloneWithParentsOfTheCallersMode) {
    TempDir tmp;
    // A fixed mask makes the expected modes independent of the shell that runs the tests: 0777 &
    // ~0022 is 0755, while 0700 stays 0700.
    ScopedUmask mask(022);
    for (mode_t parent_mode : {0700, 0777}) {
        SCOPED_TRACE(parent_mode);
        // to_string writes decimal, so the two rounds use the folders "448" and "511". Neither
        // exists yet, so both parent levels have to be made by the call.
        fs::path dir = tmp / std::to_string(parent_mode) / "a" / "private";
        auto made = create_private_dir(dir, parent_mode);
        ASSERT_TRUE(made) << made.error().reason;
        EXPECT_EQ(mode_of(dir), 0700u);
        EXPECT_EQ(mode_of(dir.parent_path()), parent_mode & ~0022u);
        EXPECT_EQ(mode_of(tmp / std::to_string(parent_mode)), parent_mode & ~0022u);

        // Files are reached through the open folder.
        ASSERT_TRUE(write_file_at(made->get(), "f", "first"));
        EXPECT_EQ(mode_of(dir / "f"), 0600u);
        // The second text is shorter on purpose: without truncation the file would read "2irst".
        ASSERT_TRUE(write_file_at(made->get(), "f", "2"));
        EXPECT_EQ(read_file_at(made->get(), "f").value(), "2") << "a write empties the file first";
    }

    // One that exists is opened as it is, with its mode.
    fs::path existing = tmp / "existing";
    fs::create_directory(existing);
    // These bits add up to 0750. The 0700 passed below must not narrow them.
    fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(create_private_dir(existing, 0700));
    EXPECT_TRUE(open_private_dir(existing));
    EXPECT_EQ(mode_of(existing), 0750u);
}

TEST(PrivateDir, RefusesWhatIsNotThisUsersOwnDirectory) {
    TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    write_text(tmp / "file", "");

    struct Case {
        const char* name;
        fs::path dir;
        Kind kind;
        std::string reason;
        fs::path path; // for NotCreated
    };
    // The entries only hold paths, so the dangling link can be made after the table, as long as it
    // exists before the loop. For "below a file" the reported path is the first level that could
    // not be made, "file/x", not the full "file/x/y".
    const std::vector<Case> cases = {
        {"a symbolic link to a directory", tmp / "link", Kind::SymbolicLink, "", ""},
        {"a dangling symbolic link", tmp / "dangling", Kind::SymbolicLink, "", ""},
        {"a file", tmp / "file", Kind::Failed, "Not a directory", ""},
        {"below a file", tmp / "file" / "x" / "y", Kind::NotCreated, "Not a directory", tmp / "file" / "x"},
    };
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool create : {true, false}) {
            auto refused = create ? create_private_dir(c.dir, 0700) : open_private_dir(c.dir);
            ASSERT_FALSE(refused);
            // Opening makes no parents, so what is NotCreated for the creating call is a plain
            // Failed here.
            Kind expected = !create && c.kind == Kind::NotCreated ? Kind::Failed : c.kind;
            EXPECT_EQ(refused.error().kind, expected);
            if (create) {
                EXPECT_EQ(refused.error().reason, c.reason);
                EXPECT_EQ(refused.error().path, c.path);
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(tmp / "real")) << "nothing is made behind a link";
    EXPECT_FALSE(fs::exists(tmp / "nowhere"));

    // Kept out of the table because the creating call would succeed on this path.
    auto missing = open_private_dir(tmp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::Failed);
    EXPECT_EQ(missing.error().reason, "No such file or directory");
    EXPECT_FALSE(fs::exists(tmp / "missing")) << "opening creates nothing";
}

TEST(PrivateDir, RefusesAnotherUsersDirectory) {
    // Only a privileged process may give a directory away, so an ordinary run skips this test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    TempDir tmp;
    fs::create_directory(tmp / "theirs");
    ASSERT_EQ(::chown((tmp / "theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (bool create : {true, false}) {
        auto refused = create ? create_private_dir(tmp / "theirs", 0700) : open_private_dir(tmp / "theirs");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Kind::AnotherUsers);
    }
}

TEST(PrivateDir, FilesAreNeitherFollowedNorWaitedFor) {
    TempDir tmp;
    auto dir = create_private_dir(tmp / "private", 0700);
    ASSERT_TRUE(dir);
    write_text(tmp / "victim", "keep");
    fs::create_symlink(tmp / "victim", tmp / "private" / "link");
    ASSERT_EQ(::mkfifo((tmp / "private" / "fifo").c_str(), 0600), 0);
    fs::create_directory(tmp / "private" / "folder");

    struct Case {
        const char* name;
        std::string read_error, write_error;
    };
    // A read-only open of a folder, or a non-blocking one of a FIFO, succeeds, so "not a regular
    // file" has to come from a check of the type. The link's text is the system's for ELOOP, which
    // open gives when told not to follow a link. An empty write_error means the write must
    // succeed.
    const std::vector<Case> cases = {
        {"link", "Too many levels of symbolic links", "Too many levels of symbolic links"},
        // Without a reader a FIFO cannot be opened for writing at all; with O_NONBLOCK that is an
        // error at once rather than a wait.
        {"fifo", "not a regular file", "No such device or address"},
        {"folder", "not a regular file", "Is a directory"},
        {"missing", "No such file or directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading comes before writing because the write creates "missing", which would then be
        // readable.
        auto read = read_file_at(dir->get(), c.name);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.read_error);
        auto written = write_file_at(dir->get(), c.name, "x");
        if (c.write_error.empty()) {
            EXPECT_TRUE(written);
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), c.write_error);
        }
    }
    // Neither the read nor the write through "link" may have reached its target.
    EXPECT_EQ(read_text(tmp / "victim"), "keep");
}
