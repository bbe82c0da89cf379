// The exclusive lock on a file: one holder at a time, the holder's id for the one refused,
// released when the holder goes, however it goes.

#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/platform_error.h"

namespace qor3::platform {
namespace {

namespace fs = std::filesystem;

// The fixture makes the folder but not the lock file, so a test that does not write it first has
// FileLock create it.
class FileLockTest : public ::testing::Test {
  protected:
    ~FileLockTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static fs::path makeDir() {
        char tmpl[] = "/tmp/qor3-lock-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        return tmpl;
    }
    std::string content() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of the statement, so the text can be read by the next
    // call. It truncates the same file rather than replacing it, which leaves a lock held on it in
    // force.
    void write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

    fs::path dir_ = makeDir();
    fs::path file_ = dir_ / "qor3.lock";
};

TEST_F(FileLockTest, OneHolderAtATimeAndTheOthersAreToldWho) {
    const std::string me = std::to_string(::getpid());
    write("4711\n");  // left by a holder that has gone
    // Kept in an optional so that reset() can release it before the test ends. The old id in the
    // file does not count as a holder: the lock decides, and the new holder's id replaces the
    // text.
    std::optional<FileLock> first(std::in_place, file_);
    EXPECT_TRUE(first->held());
    EXPECT_EQ(content(), me + "\n");
    {
        FileLock second(file_);  // another open of the file, as another process makes it
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.holder(), me);
        EXPECT_EQ(second.file(), file_);
    }
    EXPECT_TRUE(first->held()) << "a refused attempt takes nothing from the holder";
    first.reset();
    FileLock third(file_);
    EXPECT_TRUE(third.held());
}

TEST_F(FileLockTest, TheHolderIdIsTakenOnlyAsAWholeLineOfDigits) {
    FileLock holder(file_);
    ASSERT_TRUE(holder.held());
    // The text is rewritten while the lock stays held, so each attempt is refused and only the
    // reading of the id varies. "123" without its line end could be the start of a longer id, so
    // it gives none.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"an id", "123\n", "123"},           {"nothing yet", "", ""},
        {"no line end yet", "123", ""},      {"not a number", "12a\n", ""},
        {"terminal codes", "\x1b[2J\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        FileLock refused(file_);
        EXPECT_FALSE(refused.held());
        EXPECT_EQ(refused.holder(), c.expected);
    }
}

TEST_F(FileLockTest, TheKernelReleasesTheLockOfAKilledHolder) {
    // The child reports here once it has tried the lock, so the parent waits on the pipe and needs
    // no sleep.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        FileLock lock(file_);
        const char c = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();  // holds it until killed
    }
    ::close(ready[1]);
    // With the parent's write end closed, a child that dies early makes the read return 0, and the
    // test fails instead of hanging.
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');
    {
        FileLock refused(file_);
        EXPECT_FALSE(refused.held());
        EXPECT_EQ(refused.holder(), std::to_string(child));
    }
    // SIGKILL lets no destructor run, so only the kernel can release the lock; waitpid makes sure
    // the child is gone before the next attempt.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    FileLock after(file_);
    EXPECT_TRUE(after.held());
    EXPECT_EQ(content(), std::to_string(::getpid()) + "\n");
}

TEST_F(FileLockTest, AFileThatCannotBeUsedIsRefusedByName) {
    const struct {
        const char* name;
        fs::path file;
        std::function<void()> prepare;
        int error;
    } cases[] = {
        {"its folder is missing", dir_ / "missing" / "qor3.lock", [] {}, ENOENT},
        {"a link", file_, [&] { fs::create_symlink(dir_ / "elsewhere", file_); }, ELOOP},
        {"a folder", dir_ / "folder", [&] { fs::create_directory(dir_ / "folder"); }, EISDIR},
    };
    // Each prepare runs just before its attempt. The link points to a name that does not exist, so
    // following it could create that file; ELOOP and the check after the loop show that it is
    // refused instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        try {
            FileLock lock(c.file);
            ADD_FAILURE() << "taken";
        } catch (const FileError& e) {
            EXPECT_EQ(e.error(), c.error);
            EXPECT_EQ(e.hostPath(), c.file);
            EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere")) << "the link was not followed";
}

}  // namespace
}  // namespace qor3::platform
