// The host file system behind the Windows paths: the refusals and the errors it reports.

#include "platform/host_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qor3::platform {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
  protected:
    HostFilesTest() {
        // The folder is spelt Kelvo while the tests write KELVO and kelvo, so each access goes
        // through the match without regard to case.
        fs::create_directories(root_ / "C" / "Kelvo");
        fs::create_directories(root_ / "UNC" / "127.0.0.2");
    }
    ~HostFilesTest() override {
        // With an error code remove_all reports a failure here instead of throwing, which would
        // end the program from a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static fs::path makeRoot() {
        char tmpl[] = "/tmp/qor3-files-XXXXXX";
        // An ASSERT cannot be used in a function that returns a value, so a failure is thrown and
        // fails the test while the fixture is being built.
        if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        return tmpl;
    }
    // Members are initialised in the order they are declared: the folder must exist before the
    // mapper takes its path, and the mapper before the file system that is built from it.
    fs::path root_ = makeRoot();
    PathMapper paths_{root_, root_ / "C"};
    HostFileSystem files_{paths_};
};

TEST_F(HostFilesTest, AppendsCreateTheFileWithTheCaseWrittenAndAddToIt) {
    // The file is opened anew on each pass, so the second one has to add to the four bytes already
    // there instead of replacing them.
    for (int k = 0; k < 2; ++k) files_.openForAppend("C:\\KELVO\\Log.txt")->append("ab\r\n");
    std::ifstream in(root_ / "C" / "Kelvo" / "Log.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab\r\nab\r\n");
    EXPECT_TRUE(files_.fileExists("c:\\kelvo\\log.TXT"));
    EXPECT_FALSE(files_.isExecutable("c:\\kelvo\\log.txt"));
    // owner_all includes the execute bit, the one change between the two isExecutable answers.
    fs::permissions(root_ / "C" / "Kelvo" / "Log.txt", fs::perms::owner_all);
    EXPECT_TRUE(files_.isExecutable("c:\\kelvo\\log.txt"));
    files_.deleteFile("C:\\kelvo\\LOG.TXT");
    EXPECT_FALSE(fs::exists(root_ / "C" / "Kelvo" / "Log.txt"));
}

TEST_F(HostFilesTest, AFileThatCannotBeOpenedNamesTheHostFileAndTheCause) {
    try {
        // The folder bkp does not exist, and opening for append creates the file but not its
        // folders, hence ENOENT.
        files_.openForAppend("C:\\kelvo\\bkp\\log.txt");
        ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
        EXPECT_EQ(e.hostPath(), root_ / "C" / "Kelvo" / "bkp" / "log.txt");
        EXPECT_EQ(e.error(), ENOENT);
    }
    EXPECT_THROW(files_.openForAppend("C:"), PlatformError);  // cannot be mapped
}

TEST_F(HostFilesTest, ALinkOutOfTheRootIsRefusedAndItsFileIsNotThere) {
    char tmpl[] = "/tmp/qor3-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path elsewhere = tmpl;
    std::ofstream(elsewhere / "cisonodati.txt") << "";
    fs::create_symlink(elsewhere, root_ / "UNC" / "127.0.0.2" / "cash");
    const char* flag = "\\\\127.0.0.2\\cash\\cisonodati.txt";

    EXPECT_THROW(files_.refuseLinkOutOfRoot(flag), PlatformError);
    // Behind such a link the query simply answers no, whereas deleting throws, so a caller cannot
    // take the refusal for a deletion.
    EXPECT_FALSE(files_.fileExists(flag));
    EXPECT_THROW(files_.deleteFile(flag), PlatformError);
    EXPECT_TRUE(fs::exists(elsewhere / "cisonodati.txt"));
    EXPECT_NO_THROW(files_.refuseLinkOutOfRoot("\\\\127.0.0.2"));  // not mappable: nothing there
    EXPECT_NO_THROW(files_.refuseLinkOutOfRoot("C:\\kelvo\\missing.txt"));
    fs::remove_all(elsewhere);
}

}  // namespace
}  // namespace qor3::platform
