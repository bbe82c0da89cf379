// Starting an executable: no arguments, inherited environment and working directory, no
// wait, and no zombie left behind.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "fixtures/test_context.h"
#include "platform/platform_error.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using qor3::platform::PlatformError;
using qor3::platform::SpawnLauncher;

namespace {

// Runs small shell scripts through SpawnLauncher and judges a start by what the script writes.
// Each test gets a new temporary directory whose name goes into the environment, so a script finds
// it only if the launcher passes the environment on. A script that runs leaves one marker file
// there, and the tests poll for markers and read the argument count, folder, capabilities or open
// files from the text. They also look at this process's children in /proc and at the exception for
// a program that cannot start.
class SpawnLauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array and dir_ is
        // set only after the call.
        char tmpl[] = "/tmp/qor3-spawn-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("QOR3_TEST_SPAWN_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QOR3_TEST_SPAWN_DIR");
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A stand-in loader: waits (bounded) for the file "go" when asked to, then leaves a
    // marker file of its own naming its arguments, working directory and $0.
    fs::path writeLoader(bool waitForGo) {
        fs::path script = dir_ / "qor_cli2.exe";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "d=\"$QOR3_TEST_SPAWN_DIR\"\n";
        // Up to 1000 sleeps of 0.01 s, so about 10 s at least. On timeout the script still leaves
        // a marker, and the test fails on go=timedout instead of on a missing file.
        if (waitForGo)
            out << "i=0; while [ ! -e \"$d/go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); "
                   "done\n"
                   "if [ -e \"$d/go\" ]; then go=seen; else go=timedout; fi\n";
        // The text goes to tmp.$$ first and mv then renames it within the same directory, so a
        // polling reader finds either no marker or a whole one. $$ is the shell's process id,
        // which gives two running instances separate files.
        out << "printf 'args=%s\\ncwd=%s\\nself=%s\\ngo=%s\\n' \"$#\" \"$(pwd)\" \"$0\" \"$go\" "
               "> \"$d/tmp.$$\"\n"
               "mv \"$d/tmp.$$\" \"$d/marker.$$\"\n";
        // Linux refuses to execute a file that is still open for writing, so the stream is closed
        // before the script is started.
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // Picks names that begin with "marker.", which leaves out tmp.* files, "go" and the script.
    // Directory order is unspecified, so the texts come in no fixed order.
    std::vector<std::string> markers() const {
        std::vector<std::string> texts;
        for (auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("marker.", 0) == 0) {
                std::ifstream in(e.path());
                std::stringstream s;
                s << in.rdbuf();
                texts.push_back(s.str());
            }
        return texts;
    }

    // Polls (bounded) until `count` markers are there.
    std::vector<std::string> waitForMarkers(std::size_t count) const {
        // Gives up after 1000 waits of 10 ms. A shortfall is not reported here; the caller sees it
        // in the size of the result.
        for (int i = 0; i < 1000 && markers().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return markers();
    }

    fs::path dir_;
};

// Children of this process in /proc, and how many of them are zombies.
struct Children {
    int all = 0, zombies = 0;
};
Children children() {
    Children c;
    const std::string self = std::to_string(::getpid());
    for (auto& e : fs::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        std::string stat;
        // Entries that are not processes, and processes that ended since the listing, give no line
        // here and are skipped.
        if (!std::getline(in, stat)) continue;
        // The command name stands in parentheses and may itself hold blanks or a ')', so the
        // fields are counted from the last one: "12 (a) b) S 7" leaves " S 7", state S and parent
        // 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid != self) continue;
        ++c.all;
        if (state == "Z") ++c.zombies;
    }
    return c;
}

TEST_F(SpawnLauncherTest, StartsWithoutArgumentsInTheInheritedFolder) {
    fs::path loader = writeLoader(false);
    SpawnLauncher().start(loader);
    auto m = waitForMarkers(1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("args=0\n"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find("cwd=" + fs::current_path().string() + "\n"), std::string::npos) << m[0];
    // $0 shows the path the script was run by, so this holds only if the full path reaches the
    // system unchanged.
    EXPECT_NE(m[0].find("self=" + loader.string() + "\n"), std::string::npos) << m[0];
}

TEST_F(SpawnLauncherTest, ReturnsWithoutWaitingForTheProgram) {
    SpawnLauncher().start(writeLoader(true));
    // The file is created only after start() has returned. Had start() waited for the script, the
    // script would have run out its loop and written go=timedout.
    std::ofstream(dir_ / "go") << "";
    auto m = waitForMarkers(1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("go=seen"), std::string::npos) << m[0];
}

TEST_F(SpawnLauncherTest, EveryStartIsOneMoreInstanceAndNoneIsLeftAZombie) {
    fs::path loader = writeLoader(false);
    SpawnLauncher launcher;
    launcher.start(loader);
    launcher.start(loader);
    EXPECT_EQ(waitForMarkers(2).size(), 2u);
    Children c = children();
    // A marker appears shortly before its shell exits, so a child may still be running now. A
    // child that nobody reaps stays in /proc as a zombie, keeps c.all above 0 to the end of the
    // loop and fails both checks.
    for (int i = 0; i < 1000 && c.all > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c = children();
    }
    EXPECT_EQ(c.zombies, 0);
    EXPECT_EQ(c.all, 0);
}

// Raises CAP_NET_RAW into this process's ambient set, as the service's unit does; false
// when this process may not (not root).
bool raiseAmbientNetRaw() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface passes the sets as two 32-bit words, hence the array
    // of two.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_NET_RAW is 13, so this sets bit 13 of word 0. The kernel raises an ambient capability
    // only if it is both permitted and inheritable; the sets read by capget are otherwise written
    // back as they were.
    data[CAP_NET_RAW / 32].inheritable |= 1u << (CAP_NET_RAW % 32);
    if (::syscall(SYS_capset, &header, data) != 0) return false;
    return ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) == 0;
}

TEST_F(SpawnLauncherTest, LoaderInheritsNoCapabilityAndNoOpenFile) {
    const bool raised = raiseAmbientNetRaw();
    qor3::testing::TestContext t(1);  // the run log and a database are open
    // The recordset stays in scope until the test ends, so the database is in use while the script
    // starts.
    qor3::db::Recordset open = t.ctx->db.open(qor3::testing::TestContext::kMain, "codean");
    const fs::path script = dir_ / "qor_art.exe";
    // The script reports on its own process: the CapAmb line of its status and the target of each
    // open descriptor. Its own files, the script and tmp.$$, may show up too, but their names
    // match neither pattern searched for below.
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=\"$QOR3_TEST_SPAWN_DIR\"\n"
                             "{ grep CapAmb /proc/$$/status; for f in /proc/$$/fd/*; do "
                             "readlink \"$f\"; done; } > \"$d/tmp.$$\"\n"
                             "mv \"$d/tmp.$$\" \"$d/marker.$$\"\n";
    fs::permissions(script, fs::perms::owner_all);
    SpawnLauncher().start(script);
    auto m = waitForMarkers(1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].find("logqor3_"), std::string::npos) << m[0];
    EXPECT_EQ(m[0].find(".mdb"), std::string::npos) << m[0];
    if (raised)
        EXPECT_NE(m[0].find("CapAmb:\t0000000000000000"), std::string::npos) << m[0];
    else
        std::cout << "(not root: the ambient set could not be raised, so only files are checked)\n";
}

TEST_F(SpawnLauncherTest, FailureToStartNamesTheProgram) {
    fs::path notExecutable = dir_ / "qor_art.exe";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // The file exists but has no execute bit, which stops even root from running it. This makes it
    // a different failure from the missing file.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    for (const fs::path& p : {dir_ / "missing.exe", notExecutable}) {
        SCOPED_TRACE(p.string());
        try {
            SpawnLauncher().start(p);
            ADD_FAILURE() << "started";
        } catch (const PlatformError& e) {
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        }
    }
}

}  // namespace
