#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "velko/commands/update_slot.hpp"
#include "velko/framework/headless.hpp"

#include "temp_dir.hpp"

using namespace velko::commands;
namespace fs = std::filesystem;
namespace fw = velko::framework;

namespace {

class UpdateFiles : public ::testing::Test {
protected:
    TempDir m_dir;
    const fs::path& m_temp = m_dir.path();
    fs::path m_folder = download_folder(m_temp);
};

} // namespace

TEST_F(UpdateFiles, FolderIsPrivateAndFileEmptied) {
    auto file = create_download_file(m_folder, "Setup.deb");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(*file, m_folder / "Setup.deb");
    EXPECT_EQ(m_folder.filename(), "velko-update");
    struct stat info {};
    ASSERT_EQ(::lstat(m_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::ofstream(*file) << "old content";
    ASSERT_TRUE(create_download_file(m_folder, "Setup.deb"));
    EXPECT_EQ(fs::file_size(*file), 0u);
}

TEST_F(UpdateFiles, AFolderOfOursThatLetsOthersInIsClosedToThem) {
    fs::create_directory(m_folder);
    fs::permissions(m_folder, fs::perms::all);
    ASSERT_TRUE(create_download_file(m_folder, "Setup.deb"));
    EXPECT_EQ(fs::status(m_folder).permissions(), fs::perms::owner_all);

    // Again at the start, after a change behind the shell's back.
    fs::permissions(m_folder, fs::perms::all);
    ASSERT_TRUE(open_download(m_folder / "Setup.deb"));
    EXPECT_EQ(fs::status(m_folder).permissions(), fs::perms::owner_all);
}

TEST_F(UpdateFiles, MissingParentsAreCreated) {
    auto folder = download_folder(m_temp / "a" / "b");
    EXPECT_TRUE(create_download_file(folder, "x.msi"));
    EXPECT_TRUE(fs::is_regular_file(folder / "x.msi"));
}

TEST_F(UpdateFiles, SymbolicLinksAreNotFollowed) {
    fs::create_directory(m_temp / "elsewhere");
    fs::create_directory_symlink(m_temp / "elsewhere", m_folder);
    auto refused = create_download_file(m_folder, "x.deb");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "update folder is a symbolic link");
    EXPECT_FALSE(fs::exists(m_temp / "elsewhere" / "x.deb"));

    fs::remove(m_folder);
    ASSERT_TRUE(create_download_file(m_folder, "y.deb"));
    std::ofstream(m_temp / "victim") << "keep";
    fs::create_symlink(m_temp / "victim", m_folder / "x.deb");
    EXPECT_FALSE(create_download_file(m_folder, "x.deb"));
    EXPECT_EQ(read_text(m_temp / "victim"), "keep");
    EXPECT_FALSE(open_download(m_folder / "x.deb"));

    UpdateSlot slot;
    slot.start(m_folder / "x.deb", 0);
    EXPECT_FALSE(slot.append("more"));
    EXPECT_EQ(read_text(m_temp / "victim"), "keep");
}

TEST_F(UpdateFiles, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
    fs::create_directory(m_folder);
    ASSERT_EQ(::chown(m_folder.c_str(), 65534, 65534), 0);
    auto refused = create_download_file(m_folder, "x.deb");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "update folder belongs to another user");
}

TEST_F(UpdateFiles, SlotAppendsAndCounts) {
    UpdateSlot slot;
    EXPECT_EQ(slot.current().error(), "no download in progress");
    EXPECT_EQ(slot.append("x").error(), "no download in progress");

    auto file = create_download_file(m_folder, "a.deb");
    ASSERT_TRUE(file);
    slot.start(*file, 6);
    auto first = slot.append("abc");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->received, 3u);
    EXPECT_EQ(first->total, 6u);
    ASSERT_TRUE(slot.append(""));
    EXPECT_EQ(slot.append("def")->received, 6u);
    EXPECT_EQ(read_text(*file), "abcdef");
    auto opened = open_download(*file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->info.st_size, 6);

    // The file is never created by an append: a removed file fails and the count stays.
    fs::remove(*file);
    auto gone = slot.append("g");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "No such file or directory");
    EXPECT_EQ(slot.current()->received, 6u);
    EXPECT_FALSE(fs::exists(*file));

    // A new download replaces the old one; the old file is left alone.
    auto second = create_download_file(m_folder, "b.deb");
    ASSERT_TRUE(second);
    slot.start(*second, 0);
    EXPECT_EQ(slot.current()->path, *second);
    EXPECT_EQ(slot.current()->received, 0u);
}

TEST_F(UpdateFiles, OwnerMayExecute) {
    auto file = create_download_file(m_folder, "K.AppImage");
    ASSERT_TRUE(file);
    auto opened = open_download(*file);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(make_executable_by_owner(*opened));
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(still_in_place(*opened));
    EXPECT_FALSE(open_download(m_folder / "missing.AppImage"));

    // A file put in its place after the checks is not the one that was checked.
    std::ofstream(m_folder / "other") << "other";
    fs::rename(m_folder / "other", *file);
    EXPECT_FALSE(still_in_place(*opened));
}

// The set-up hook's first step, where the commands are installed: an empty slot, and one that is
// already managed keeps its download.
TEST(SetupHook, RegistersAnEmptyUpdateSlot) {
    for (bool managed_before : {false, true}) {
        SCOPED_TRACE(managed_before ? "managed before" : "none before");
        fw::Builder builder;
        builder.invoke_handler([](fw::Invocation) { return false; })
            .setup([managed_before](fw::AppHandle app) -> velko::Result<void> {
                if (managed_before) {
                    UpdateSlot earlier;
                    earlier.start("earlier.deb", 4);
                    app.manage(std::move(earlier));
                }
                register_update_slot(app);
                return {};
            });
        fw::AppContext context;
        context.config.identifier = "io.velko.desktop.kestrel.test";
        auto app = fw::HeadlessApp::start(std::move(builder), std::move(context));
        ASSERT_TRUE(app) << app.error();
        auto slot = (*app)->handle().state<UpdateSlot>();
        ASSERT_TRUE(slot);
        auto download = slot->current();
        EXPECT_EQ(download ? download->path : fs::path(), managed_before ? "earlier.deb" : fs::path());
    }
}
