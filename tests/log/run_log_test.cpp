/*
 * Checks the run log by the bytes it leaves in a real temporary folder, under a fake clock. The
 * fixture maps C: onto a fresh root, a RunLog writes through that mapping, and the tests read the
 * host file back and compare it with literal text. The file name is taken from the clock at open
 * and a stamp from the clock at the moment of the line, so tests move clock_ between calls to tell
 * the two apart. The file name and the conversion from UTF-8 to Windows-1252 are also tested
 * alone, from tables.
 */
#include "log/run_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/fakes.h"
#include "platform/host_files.h"

namespace qor3::log {
namespace {

namespace fs = std::filesystem;

// A fresh root with the log folder C:\kelvo\bkp, removed afterwards.
class RunLogTest : public ::testing::Test {
  protected:
    // The folder has to be made here because open() makes the file but not its folder. The clock's
    // 7 March 2025, 09:15:02 is what the tests spell out as logqor3_07032025.txt and as the stamp
    // 07/03/2025-09:15:02.
    RunLogTest() : root_(makeRoot()), paths_(root_, root_ / "C") {
        fs::create_directories(root_ / "C" / "kelvo" / "bkp");
        clock_.t = {2025, 3, 7, 9, 15, 2};
    }
    // remove_all deletes a symbolic link itself, not its target, so the link to /dev/full that one
    // test makes goes without touching the device.
    ~RunLogTest() override { fs::remove_all(root_); }

    static fs::path makeRoot() {
        std::string tmpl = (fs::temp_directory_path() / "qor3-log-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return tmpl;
    }

    fs::path hostFile(const std::string& name) const { return root_ / "C/kelvo/bkp" / name; }
    static std::string read(const fs::path& p) {
        // Binary mode keeps CR LF and the Windows-1252 bytes as they are. A file that cannot be
        // opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
    platform::PathMapper paths_;
    platform::HostFileSystem files_{paths_};
    testing::FakeClock clock_;
};

TEST(LogFileNameTest, DayMonthYearZeroPadded) {
    struct Case {
        platform::LocalTime t;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{2025, 3, 7, 9, 15, 2}, "C:\\kelvo\\bkp\\logqor3_07032025.txt"},
        {{2025, 4, 1, 0, 0, 0}, "C:\\kelvo\\bkp\\logqor3_01042025.txt"},
        {{2024, 12, 31, 23, 59, 59}, "C:\\kelvo\\bkp\\logqor3_31122024.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(logFileName(c.t), c.expected);
    }
}

TEST(ToWindows1252Test, Characters) {
    struct Case {
        std::string utf8, expected;
    };
    // A well-formed character without a Windows-1252 form gives one "?" however many bytes it has,
    // while broken UTF-8 gives one per stray byte: E2 82 lacks its third byte and gives two.
    // Literals are split before "b" and "d" because a hex escape would take those letters as
    // further digits.
    const std::vector<Case> cases = {
        {"plain ascii", "plain ascii"},
        {"caff\xC3\xA8", "caff\xE8"},      // è
        {"\xE2\x82\xAC 5", "\x80 5"},      // €
        {"\xC3\xA0\xC3\xB9", "\xE0\xF9"},  // àù
        {"\xE2\x80\x99", "\x92"},          // right single quote
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         "?\xF3"
         "d?"},  // łódź: ł and ź have no form
        {"a\xF0\x9F\x8D\x8E"
         "b",
         "a?b"},  // an emoji is one "?"
        {"a\xFF"
         "b",
         "a?b"},                         // a byte that is not UTF-8
        {"x\xC3", "x?"},                 // a sequence cut at the end
        {"\xC3\xA8\xE2\x82", "\xE8??"},  // each stray byte of a cut sequence
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        EXPECT_EQ(toWindows1252(c.utf8), c.expected);
    }
}

TEST(ToWindows1252Test, LongTextIsKeptWhole) {
    std::string in, expected;
    // Each round adds 5 bytes of input and 3 of output, so 25,000 bytes must come back as 15,000,
    // with no character lost or split along the way.
    for (int i = 0; i < 5000; ++i) {
        in += "\xC3\xA8\xC5\x82x";
        expected += "\xE8?x";
    }
    EXPECT_EQ(toWindows1252(in), expected);
}

TEST_F(RunLogTest, StampedLineExactBytes) {
    RunLog log(files_, clock_);
    EXPECT_EQ(log.open(), "C:\\kelvo\\bkp\\logqor3_07032025.txt");
    EXPECT_TRUE(log.isOpen());
    log.stamped("- Avvio programma");
    log.plain("- Apro DB  C:\\kelvo\\dati.mdb");
    log.stamped("- Cassa 10 OK");
    // The stamp runs straight into the message with nothing between; the "- " belongs to the
    // caller's text. A plain line gets only the line end.
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")),
              "07/03/2025-09:15:02- Avvio programma\r\n"
              "- Apro DB  C:\\kelvo\\dati.mdb\r\n"
              "07/03/2025-09:15:02- Cassa 10 OK\r\n");
}

TEST_F(RunLogTest, LinesAreOnDiskBeforeClose) {
    RunLog log(files_, clock_);
    log.open();
    log.plain("one");
    // Read while the log is still open, so a line held back in a buffer of the process would be
    // missing here.
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")), "one\r\n");
}

TEST_F(RunLogTest, FirstDayOfMonthNameCarries01) {
    clock_.t = {2025, 4, 1, 8, 0, 0};
    RunLog log(files_, clock_);
    EXPECT_EQ(log.open(), "C:\\kelvo\\bkp\\logqor3_01042025.txt");
    log.plain("x");
    EXPECT_TRUE(fs::exists(hostFile("logqor3_01042025.txt")));
}

TEST_F(RunLogTest, SecondOpenOnTheSameDayAppends) {
    {
        RunLog first(files_, clock_);
        first.open();
        first.stamped("- Avvio programma");
        first.close();
    }
    clock_.t.hour = 11;
    RunLog second(files_, clock_);
    second.open();
    second.stamped("- Avvio programma");
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")),
              "07/03/2025-09:15:02- Avvio programma\r\n"
              "07/03/2025-11:15:02- Avvio programma\r\n");
}

TEST_F(RunLogTest, NameFixedAtOpenStampsFollowTheClock) {
    clock_.t = {2025, 3, 7, 23, 59, 58};
    RunLog log(files_, clock_);
    log.open();
    log.stamped("- a");
    // Five seconds later the date has changed: the line is stamped 08/03/2025 but still goes to
    // the file of the 7th, and none is started for the 8th.
    clock_.t = {2025, 3, 8, 0, 0, 3};
    log.stamped("- b");
    EXPECT_EQ(log.fileName(), "C:\\kelvo\\bkp\\logqor3_07032025.txt");
    EXPECT_FALSE(fs::exists(hostFile("logqor3_08032025.txt")));
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")),
              "07/03/2025-23:59:58- a\r\n08/03/2025-00:00:03- b\r\n");
}

TEST_F(RunLogTest, NonAsciiIsWrittenInWindows1252) {
    RunLog log(files_, clock_);
    log.open();
    log.plain("Attenzione: caff\xC3\xA8 a 2 \xE2\x82\xAC, \xC5\x82 e \xF0\x9F\x98\x80!");
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")), "Attenzione: caff\xE8 a 2 \x80, ? e ?!\r\n");
}

TEST_F(RunLogTest, MissingFolderFailsNamingTheFile) {
    fs::remove_all(root_ / "C" / "kelvo" / "bkp");
    RunLog log(files_, clock_);
    try {
        log.open();
        ADD_FAILURE() << "no error";
    } catch (const LogError& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find("C:\\kelvo\\bkp\\logqor3_07032025.txt"), std::string::npos) << msg;
        EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
    }
    EXPECT_FALSE(log.isOpen());
    log.plain("ignored");  // writing to a log that is not open does nothing
}

TEST_F(RunLogTest, FolderFoundWithoutRegardToCase) {
    // The log still asks for C:\kelvo\bkp, so the path mapping has to find KELVO\Bkp; the read
    // below uses the real spelling, as the host may tell case apart.
    fs::remove_all(root_ / "C");
    fs::create_directories(root_ / "C" / "KELVO" / "Bkp");
    RunLog log(files_, clock_);
    log.open();
    log.plain("x");
    EXPECT_EQ(read(root_ / "C/KELVO/Bkp/logqor3_07032025.txt"), "x\r\n");
}

TEST_F(RunLogTest, NothingIsWrittenAfterClose) {
    RunLog log(files_, clock_);
    log.open();
    log.plain("before");
    log.close();
    EXPECT_FALSE(log.isOpen());
    log.plain("after");
    log.stamped("- after");
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")), "before\r\n");
}

TEST_F(RunLogTest, FailingWriteThrowsNamingTheFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full can be opened but refuses every write as a full disk does, so open() succeeds and
    // the failure falls on the line itself.
    fs::create_symlink("/dev/full", hostFile("logqor3_07032025.txt"));
    std::ostringstream lost;
    RunLog log(files_, clock_, lost);
    log.open();
    for (const bool stamped : {false, true}) {
        SCOPED_TRACE(stamped ? "stamped" : "plain");
        // Emptied for each pass so that the comparison sees one line only. The stamped pass also
        // shows that after a failed write the log still tries the next line and throws again.
        lost.str("");
        try {
            if (stamped)
                log.stamped("- lost\x1b");
            else
                log.plain("lost\r\n");
            ADD_FAILURE() << "no error";
        } catch (const LogError& e) {
            EXPECT_NE(std::string(e.what()).find("logqor3_07032025.txt"), std::string::npos)
                << e.what();
        }
        // The line that could not be written is on standard error, whole and on one line.
        EXPECT_EQ(lost.str(), stamped ? "qor3: not written to the run log "
                                        "C:\\kelvo\\bkp\\logqor3_07032025.txt: "
                                        "07/03/2025-09:15:02- lost\\x1b\n"
                                      : "qor3: not written to the run log "
                                        "C:\\kelvo\\bkp\\logqor3_07032025.txt: lost\\r\\n\n");
    }
}

// A message is one line whatever it quotes: line ends, a terminal's escape codes and other
// control characters in it are shown escaped; the line ends in CR LF all the same.
TEST_F(RunLogTest, ControlCharactersInAMessageAreShownEscaped) {
    RunLog log(files_, clock_);
    log.open();
    log.plain("Scontrino 77\r\n- Cassa 9 OK\r\n riga 1");
    // Backslashes stay single and è is converted, not escaped: only the control characters ESC,
    // tab and DEL change form.
    log.stamped("- Cassa \x1b[2J\ttab \x7f caff\xC3\xA8 \\\\127.0.0.2\\cassa");
    EXPECT_EQ(read(hostFile("logqor3_07032025.txt")),
              "Scontrino 77\\r\\n- Cassa 9 OK\\r\\n riga 1\r\n"
              "07/03/2025-09:15:02- Cassa \\x1b[2J\\ttab \\x7f caff\xE8 \\\\127.0.0.2\\cassa\r\n");
}

}  // namespace
}  // namespace qor3::log
