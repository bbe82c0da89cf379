// The host file system behind the Windows paths: the refusals and the errors it reports.

#include "platform/host_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// An append that does not fit (here a file size limit of 100 bytes, which lets a write
// through up to the limit and refuses the rest, as a full disk does) leaves the file as it
// was before the append: whole lines only. The next append that fits starts where the last
// whole one ended. Run in a child process, whose size limit touches nothing else.
TEST_F(HostFilesTest, AnAppendThatDoesNotFitIsCutBackWhole) {
    const fs::path file = root_ / "C" / "Kelvo" / "log.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int failures = 0;
        std::unique_ptr<AppendFile> log;
        try {
            log = files_.openForAppend("C:\\kelvo\\log.txt");
        } catch (...) {
            std::_Exit(200);
        }
        const std::string line(38, 'a');
        for (int k = 0; k < 3; ++k) {  // two lines fit (80 bytes), the third is cut at 100
            try {
                log->append(line + "\r\n");
            } catch (const FileError& e) {
                failures += e.error() == EFBIG ? 1 : 100;
            }
        }
        try {
            log->append("short\r\n");  // 87 bytes: fits
        } catch (const FileError&) {
            failures += 1000;
        }
        std::_Exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "one append refused, with EFBIG; the last one fits";
    std::ifstream in(file, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string line(38, 'a');
    EXPECT_EQ(text, line + "\r\n" + line + "\r\n" + "short\r\n");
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

// A file found once is tested again where it was found; whatever happened to it since is
// seen by the next test, as a first test would see it.
TEST_F(HostFilesTest, AFileFoundBeforeIsLookedForAgainWhenItIsNoLongerThere) {
    char tmpl[] = "/tmp/qor3-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path elsewhere = tmpl;
    std::ofstream(elsewhere / "fidel.mdb") << "x";
    const fs::path kelvo = root_ / "C" / "Kelvo";
    const fs::path file = kelvo / "fidel.mdb";
    const struct {
        const char* what;
        std::function<void()> change;
        bool there;
    } cases[] = {
        {"left alone", [] {}, true},
        {"removed", [&] { fs::remove(file); }, false},
        {"renamed in another case", [&] { fs::rename(file, kelvo / "FIDEL.MDB"); }, true},
        {"replaced by a folder", [&] { fs::remove(file), fs::create_directory(file); }, false},
        {"replaced by a link out of the root",
         [&] { fs::remove(file), fs::create_symlink(elsewhere / "fidel.mdb", file); }, false},
        {"replaced by a link inside the root",
         [&] {
             fs::remove(file);
             std::ofstream(kelvo / "other.mdb") << "x";
             fs::create_symlink(kelvo / "other.mdb", file);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"fidel.mdb", "FIDEL.MDB", "other.mdb"}) fs::remove(kelvo / name);
        std::ofstream(file) << "x";
        ASSERT_TRUE(files_.fileExists("C:\\kelvo\\fidel.mdb"));
        c.change();
        EXPECT_EQ(files_.fileExists("C:\\kelvo\\fidel.mdb"), c.there);
        EXPECT_EQ(files_.fileExists("C:\\kelvo\\fidel.mdb"), c.there);  // a second look agrees
    }
    fs::remove_all(elsewhere);
}

// The mode a new file gets is 0666 less the umask, and asking leaves the umask as it was.
TEST(CreatedFileMode, Is0666LessTheUmask) {
    const struct {
        mode_t umask;
        fs::perms mode;
    } cases[] = {
        {027, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read},
        {0, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write},
        {0777, fs::perms::none},
    };
    const mode_t before = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        EXPECT_EQ(createdFileMode(), c.mode);
        EXPECT_EQ(::umask(c.umask), c.umask) << "the umask is left as it was";
    }
    ::umask(before);
}

// A replaced file is whole, has the mode asked for whatever the umask, and leaves no
// temporary file; a folder that is not there names the file and the system's reason.
TEST_F(HostFilesTest, AReplacedFileIsWholeWithItsModeAndNoTemporaryIsLeft) {
    const fs::path file = root_ / "C" / "Kelvo" / "qor3.prom";
    std::ofstream(file) << "old text, longer than the new one";
    const mode_t umaskBefore = ::umask(077);
    files_.replaceFile(file, "new\n",
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
    ::umask(umaskBefore);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"qor3.prom"});

    const fs::path missing = root_ / "no-such-folder" / "qor3.prom";
    try {
        files_.replaceFile(missing, "x", fs::perms::owner_read);
        ADD_FAILURE() << "written";
    } catch (const FileError& e) {
        EXPECT_EQ(e.hostPath(), missing);
        EXPECT_EQ(e.error(), ENOENT);
        EXPECT_NE(std::string(e.what()).find(missing.string() + ": No such file or directory"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace qor3::platform
