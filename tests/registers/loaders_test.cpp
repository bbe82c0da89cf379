// The companion loaders: started when their file is in c:\kelvo\, one instance per call.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/test_context.h"
#include "platform/system.h"
#include "registers/registers.h"

namespace qor3 {
namespace {

namespace fs = std::filesystem;
using testing::TestContext;

// Compared with the whole log text, so the blank before the line end counts too.
constexpr const char* kStartLine =
    "Lancio qor_cli2 che aggiorna il file clienti incluso i punti \r\n";
constexpr const char* kMissingLine = "Programa qor_cli2 non presente in cartella C:\\kelvo\r\n";

TEST(Loaders, AbsentLoaders) {
    TestContext tc(0);
    startArticleLoader(tc.files, tc.launcher);
    // Checked before the customer loader runs, because that one writes to the same log.
    EXPECT_EQ(tc.logText(), "") << "starting the article loader leaves no trace";
    startCustomerLoader(tc.files, tc.launcher, *tc.log);
    startCustomerLoader(tc.files, tc.launcher, *tc.log);
    // One line per call: the second call reports the missing file again.
    EXPECT_EQ(tc.logText(), std::string(kMissingLine) + kMissingLine);
    EXPECT_TRUE(tc.launcher.started.empty());
}

TEST(Loaders, PresentLoadersStartOncePerCall) {
    TestContext tc(0);
    // The data names them in lower case; the files may be spelled otherwise.
    tc.store.writeFile("C:\\KELVO\\QOR_ART.EXE", "");
    tc.store.writeFile("C:\\kelvo\\qor_cli2.exe", "");
    startArticleLoader(tc.files, tc.launcher);
    startCustomerLoader(tc.files, tc.launcher, *tc.log);
    startCustomerLoader(tc.files, tc.launcher, *tc.log);
    // Three starts but two lines: the article loader logs nothing when it starts either.
    EXPECT_EQ(tc.logText(), std::string(kStartLine) + kStartLine);
    // Stops the test here on a wrong count, as the indexing below would run past the end.
    ASSERT_EQ(tc.launcher.started.size(), 3u);
    // The store's folder is C:\kelvo; the file names are found whatever their case.
    EXPECT_EQ(tc.launcher.started[0], tc.store.root() / "C" / "kelvo" / "QOR_ART.EXE");
    EXPECT_EQ(tc.launcher.started[1], tc.store.root() / "C" / "kelvo" / "qor_cli2.exe");
    EXPECT_EQ(tc.launcher.count("qor_cli2.exe"), 2);
}

TEST(Loaders, AFolderOfTheLoadersNameIsNotALoader) {
    TestContext tc(0);
    // A folder satisfies a plain existence check, so the loader must be looked up as a file.
    fs::create_directories(tc.store.root() / "C" / "kelvo" / "qor_cli2.exe");
    startCustomerLoader(tc.files, tc.launcher, *tc.log);
    EXPECT_EQ(tc.logText(), kMissingLine);
    EXPECT_TRUE(tc.launcher.started.empty());
}

// The real launcher with a stand-in loader that records each start: its arguments and its
// working directory.
TEST(Loaders, StandInLoaderRecordsEachStart) {
    TestContext tc(0);
    const fs::path record = tc.store.root() / "starts.txt";
    const fs::path script = tc.store.root() / "C" / "kelvo" / "qor_cli2.exe";
    fs::create_directories(script.parent_path());
    {
        // The inner block closes the stream before the start: the text is then on disk, and Linux
        // refuses to execute a file still open for writing.
        std::ofstream out(script);
        // Writes the argument count and the working directory; appending keeps the first start's
        // line when the second one runs.
        out << "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$(pwd)\" >> '" << record.string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);

    platform::SpawnLauncher launcher;
    Context ctx(Platform{tc.store.paths(), tc.files, tc.icmp, tc.box, tc.pump, launcher, tc.clock},
                *tc.log, *tc.session);
    startCustomerLoader(ctx.platform.files, ctx.platform.launcher, ctx.log);
    startCustomerLoader(ctx.platform.files, ctx.platform.launcher, ctx.log);

    // The 0 means no arguments, and the directory is the test's own, inherited by the loader, not
    // the folder the loader lies in.
    const std::string expectedLine = "0 " + fs::current_path().string() + "\n";
    std::string text;
    // The starts are not waited for, so the record is polled until it is as long as two lines, for
    // at most 1000 rounds of 10 ms, about 10 seconds. A start that never happens ends the loop and
    // fails the comparison below.
    for (int i = 0; i < 1000 && text.size() < 2 * expectedLine.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Opened anew each round; until the script has created the file, the read yields empty
        // text and the loop goes on.
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    EXPECT_EQ(text, expectedLine + expectedLine);
    EXPECT_EQ(tc.logText(), std::string(kStartLine) + kStartLine);
}

TEST(Loaders, LoaderThatCannotStartIsRaised) {
    TestContext tc(0);
    // The file is present, so the lookup succeeds and the failure comes from the start itself.
    tc.store.writeFile("C:\\kelvo\\qor_cli2.exe", "not executable");
    platform::SpawnLauncher launcher;
    Context ctx(Platform{tc.store.paths(), tc.files, tc.icmp, tc.box, tc.pump, launcher, tc.clock},
                *tc.log, *tc.session);
    // The launcher's error passes through to the caller instead of ending as a log line, unlike an
    // absent loader.
    EXPECT_THROW(startCustomerLoader(ctx.platform.files, ctx.platform.launcher, ctx.log),
                 platform::PlatformError);
}

}  // namespace
}  // namespace qor3
