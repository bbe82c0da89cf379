// Windows paths of the data onto the host tree: forms, case, refusals, the current drive.

#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qor3::platform::PathMapper;
using qor3::platform::PlatformError;

namespace {

// A fresh root with a few folders and files as a store has them (in mixed case).
class PathsTest : public ::testing::Test {
  protected:
    // The names mix cases, with d and Archivio beside C and kelvo, so a test can tell a name
    // matched on disk from one copied from the Windows path.
    void SetUp() override {
        char tmpl[] = "/tmp/qor3-paths-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "C" / "kelvo" / "bkp");
        fs::create_directories(root_ / "d" / "Archivio");
        fs::create_directories(root_ / "UNC" / "127.0.0.2" / "Cassa" / "archivi");
        fs::create_directories(root_ / "outside");
        touch(root_ / "C" / "kelvo" / "dati.mdb");
        touch(root_ / "UNC" / "127.0.0.2" / "Cassa" / "archivi" / "cassa.mdb");
    }
    void TearDown() override {
        // The error code keeps a failed cleanup from throwing and failing a test that has passed.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path root_;
};

// One row of the table below. Both host sides are given below the root, as its name differs on
// each run.
struct MapCase {
    std::string windows;
    std::string cwdBelowRoot;  // the working directory, below the root
    std::string expected;      // below the root
};

TEST_F(PathsTest, MapsEachFormMatchingExistingNamesWithoutRegardToCase) {
    // An existing component takes its spelling from the disk, as D:\archivio\x.mdb gives
    // d/Archivio/x.mdb, while a missing one keeps the spelling written. Doubled backslashes and
    // single dots drop out, and .. is allowed as long as it stays within the tree.
    const std::vector<MapCase> cases = {
        {"C:\\kelvo\\dati.mdb", "outside", "C/kelvo/dati.mdb"},
        {"C:\\KELVO\\DATI.MDB", "outside", "C/kelvo/dati.mdb"},
        {"c:\\Kelvo\\Bkp\\logqor3_10032025.txt", "outside", "C/kelvo/bkp/logqor3_10032025.txt"},
        {"D:\\archivio\\x.mdb", "outside", "d/Archivio/x.mdb"},
        {"C:\\", "outside", "C"},
        {"C:\\kelvo\\\\dati.mdb", "outside", "C/kelvo/dati.mdb"},
        {"C:\\kelvo\\.\\bkp\\..\\dati.mdb", "outside", "C/kelvo/dati.mdb"},
        // Below the first missing component the rest is taken as written.
        {"C:\\kelvo\\New\\Kelvo\\DATI.MDB", "outside", "C/kelvo/New/Kelvo/DATI.MDB"},
        {"E:\\Vask\\kelvo.mdb", "outside", "E/Vask/kelvo.mdb"},
        {"\\\\127.0.0.2\\cassa\\ARCHIVI\\Cassa.mdb", "outside",
         "UNC/127.0.0.2/Cassa/archivi/cassa.mdb"},
        {"\\\\127.0.0.2\\cassa", "outside", "UNC/127.0.0.2/Cassa"},
        {"\\\\cassa-nord\\cash\\cisonodati.txt", "outside", "UNC/cassa-nord/cash/cisonodati.txt"},
        // Relative: from the working directory, as Windows takes it.
        {"DATI.MDB", "C/kelvo", "C/kelvo/dati.mdb"},
        {"bkp\\Log.txt", "C/kelvo", "C/kelvo/bkp/Log.txt"},
        {"..\\dati.mdb", "C/kelvo/bkp", "C/kelvo/dati.mdb"},
        {"..\\..\\KELVO\\DATI.MDB", "C/kelvo/bkp", "C/kelvo/dati.mdb"},
        {"nuovo.mdb", "outside", "outside/nuovo.mdb"},
        // From the top of the current drive.
        {"\\kelvo\\dati.mdb", "d/Archivio", "d/kelvo/dati.mdb"},
        {"\\KELVO\\dati.mdb", "outside", "C/kelvo/dati.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows + " from " + c.cwdBelowRoot);
        // The working directory is fixed when the mapper is built, so each case needs its own.
        PathMapper paths(root_, root_ / c.cwdBelowRoot);
        EXPECT_EQ(paths.toHost(c.windows), root_ / c.expected);
    }
}

TEST_F(PathsTest, PrefersTheExactNameWhenSeveralDifferOnlyInCase) {
    // A second folder beside C/kelvo that differs only in case. Both now match either spelling,
    // and only the preference for the exact name decides between them.
    fs::create_directories(root_ / "C" / "Kelvo");
    touch(root_ / "C" / "Kelvo" / "DATI.MDB");
    PathMapper paths(root_, root_);
    EXPECT_EQ(paths.toHost("C:\\Kelvo\\DATI.MDB"), root_ / "C" / "Kelvo" / "DATI.MDB");
    // The new folder must not draw this path away from the older file, whose name is exact as
    // well.
    EXPECT_EQ(paths.toHost("C:\\kelvo\\dati.mdb"), root_ / "C" / "kelvo" / "dati.mdb");
}

TEST_F(PathsTest, RefusesPathsThatNameNoFileOrLeaveTheirTree) {
    // The groups are paths that are empty or have only a drive, UNC paths without a proper host
    // and share, climbs above the drive or share, and forward slashes. Climbing out counts even
    // when the path comes back, as with \cassa\..\cassa\archivi. A forward slash is refused even
    // in the plain kelvo/dati.mdb, since the host would take it as a separator.
    const std::vector<std::string> refused = {
        "",
        "C:",
        "C:dati.mdb",
        "\\\\",
        "\\\\\\\\",
        "\\\\host",
        "\\\\host\\",
        "\\\\host\\\\share",
        "\\\\..\\share\\x",
        "\\\\host\\..\\x",
        "C:\\..\\..\\etc\\passwd",
        "C:\\kelvo\\..\\..\\outside\\x",
        "\\\\127.0.0.2\\cassa\\..\\..\\127.0.0.3\\cassa",
        "\\\\127.0.0.2\\cassa\\..\\cassa\\archivi",
        "..\\..\\etc\\passwd",
        "C:\\kelvo/../../../etc/passwd",
        "\\\\host/../..\\share\\x",
        "\\\\host\\share/../../..\\x",
        "kelvo/dati.mdb",
    };
    // From C/kelvo the relative ..\..\etc\passwd uses its first .. to reach the drive folder and
    // its second to leave it, which is where it is refused.
    PathMapper paths(root_, root_ / "C" / "kelvo");
    for (const auto& w : refused) {
        SCOPED_TRACE(w);
        try {
            auto host = paths.toHost(w);
            ADD_FAILURE() << "mapped to " << host;
        } catch (const PlatformError& e) {
            // The message must quote the path exactly as it was given, so that the faulty value
            // can be found in the data.
            EXPECT_NE(std::string(e.what()).find("\"" + w + "\""), std::string::npos) << e.what();
        }
    }
}

TEST_F(PathsTest, RefusesANulInThePathAndShowsIt) {
    PathMapper paths(root_, root_);
    try {
        // The length is given because a plain literal would end at the NUL and leave the ordinary
        // path of an existing file. It counts 17 characters before the NUL, the NUL itself and 4
        // after it: 22.
        auto host = paths.toHost(std::string("C:\\kelvo\\dati.mdb\0.txt", 22));
        ADD_FAILURE() << "mapped to " << host;
    } catch (const PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("\"C:\\kelvo\\dati.mdb<NUL>.txt\""), std::string::npos)
            << e.what();
    }
}

TEST_F(PathsTest, RelativePathOutsideEveryDriveMayNotClimbAboveTheWorkingDirectory) {
    PathMapper paths(root_, root_ / "outside");
    // The target lies inside the root and exists, yet it is refused: outside a drive folder the
    // working directory itself is the top. Inside a drive the drive folder is the top, so
    // ..\..\KELVO from C/kelvo/bkp is accepted in the table above.
    EXPECT_THROW(paths.toHost("..\\C\\kelvo\\dati.mdb"), PlatformError);
}

TEST_F(PathsTest, CurrentDriveIsTheDriveFolderHoldingTheWorkingDirectory) {
    // The drive is expected as a lower-case letter, whatever the case of its folder.
    struct Case {
        fs::path cwd;
        std::string drive;
    };
    // Everything that is not in a folder named by a single letter falls back to c: other folders,
    // the UNC tree, the root itself and even a place above the root. The case with .. shows that
    // the directory is normalised before it is compared.
    const std::vector<Case> cases = {
        {root_ / "C", "c"},
        {root_ / "C" / "kelvo" / "bkp", "c"},
        {root_ / "d" / "Archivio", "d"},
        {root_ / "d" / "Archivio" / ".." / "Archivio", "d"},
        {root_ / "outside", "c"},
        {root_ / "UNC" / "127.0.0.2" / "Cassa", "c"},
        {root_, "c"},
        {root_.parent_path(), "c"},
    };
    // E is made only here, because the mapping table above relies on that drive having no folder.
    fs::create_directories(root_ / "E");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd.string());
        EXPECT_EQ(PathMapper(root_, c.cwd).currentDrive(), c.drive);
    }
    EXPECT_EQ(PathMapper(root_, root_ / "E").currentDrive(), "e");
}

TEST_F(PathsTest, FileExistsOnlyForFilesThatMap) {
    PathMapper paths(root_, root_ / "C" / "kelvo");
    EXPECT_TRUE(qor3::platform::fileExists(paths, "C:\\KELVO\\DATI.MDB"));
    EXPECT_TRUE(qor3::platform::fileExists(paths, "dati.mdb"));
    EXPECT_FALSE(qor3::platform::fileExists(paths, "C:\\kelvo\\vendite.mdb"));
    EXPECT_FALSE(qor3::platform::fileExists(paths, "C:\\kelvo\\bkp"));  // a folder
    // A path that cannot be mapped makes toHost throw, but here it only means that there is no
    // such file.
    EXPECT_FALSE(qor3::platform::fileExists(paths, "C:"));
    EXPECT_FALSE(qor3::platform::fileExists(paths, "\\\\127.0.0.2"));
}

TEST_F(PathsTest, DeleteFileRemovesTheFileWhateverTheCaseWritten) {
    PathMapper paths(root_, root_);
    // Share and file are written in capitals, unlike the names on disk, so the deletion has to go
    // through the same matching as toHost.
    qor3::platform::deleteFile(paths, "\\\\127.0.0.2\\CASSA\\archivi\\CASSA.MDB");
    EXPECT_FALSE(fs::exists(root_ / "UNC" / "127.0.0.2" / "Cassa" / "archivi" / "cassa.mdb"));
}

TEST_F(PathsTest, DeleteFileFailureNamesBothPaths) {
    PathMapper paths(root_, root_);
    // The first has no share folder and so no file; the second is a folder, which deleteFile must
    // not remove even though it is empty.
    const std::vector<std::string> failing = {"\\\\127.0.0.2\\cash\\cisonodati.txt",
                                              "C:\\kelvo\\bkp"};
    for (const auto& w : failing) {
        SCOPED_TRACE(w);
        try {
            qor3::platform::deleteFile(paths, w);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(w), std::string::npos) << what;
            // The host path is worked out again by the mapper, so the message has to show the file
            // that was really tried and not just the Windows spelling.
            EXPECT_NE(what.find(paths.toHost(w).string()), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(fs::is_directory(root_ / "C" / "kelvo" / "bkp"));
    // With no share there is no host path to name; the refusal comes from the mapping itself.
    EXPECT_THROW(qor3::platform::deleteFile(paths, "\\\\host"), PlatformError);
}

// Links that lead out of the root are refused, except those at the administrator's places
// (ROOT/UNC/<host>, ROOT/<drive>/<folder>); below those the path stays where the link leads.
TEST_F(PathsTest, LinksMayLeadOutOfTheRootOnlyFromTheAdministratorsPlaces) {
    char tmpl[] = "/tmp/qor3-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // A separate folder next to the root, so that a link into it really leaves the root.
    const fs::path elsewhere = tmpl;
    fs::create_directories(elsewhere / "reg3" / "cassa" / "archivi");
    fs::create_directories(elsewhere / "cash");
    fs::create_directories(elsewhere / "kelvo");
    touch(elsewhere / "cassa.mdb");
    touch(elsewhere / "cash" / "cisonodati.txt");
    touch(elsewhere / "kelvo" / "vendite.mdb");
    const fs::path unc = root_ / "UNC";
    // Put there by the register or a share, not by the administrator:
    fs::create_symlink(elsewhere / "cassa.mdb",
                       unc / "127.0.0.2" / "Cassa" / "archivi" / "out.mdb");
    fs::create_symlink(elsewhere / "cash", unc / "127.0.0.2" / "cash");
    // A link below a share that stays inside the root; it must be followed and not refused along
    // with the others.
    fs::create_symlink(root_ / "C" / "kelvo" / "dati.mdb", unc / "127.0.0.2" / "Cassa" / "in.mdb");
    // The administrator's:
    fs::create_symlink(elsewhere / "reg3", unc / "127.0.0.3");
    // Sits directly below the drive folder, one of the two places where leading out is allowed.
    // The share folder cash above is one level too deep for that.
    fs::create_symlink(elsewhere / "kelvo", root_ / "C" / "vendite");
    fs::create_symlink(elsewhere / "cassa.mdb",
                       elsewhere / "reg3" / "cassa" / "archivi" / "cassa.mdb");

    PathMapper m(root_, root_ / "C");
    const struct {
        const char* path;
        std::optional<fs::path> leadsTo;  // none: refused
    } cases[] = {
        {"\\\\127.0.0.2\\cassa\\archivi\\out.mdb", std::nullopt},
        {"\\\\127.0.0.2\\cash\\cisonodati.txt", std::nullopt},
        {"\\\\127.0.0.2\\cassa\\in.mdb", root_ / "C" / "kelvo" / "dati.mdb"},
        {"\\\\127.0.0.3\\cassa\\archivi\\readme.txt",
         elsewhere / "reg3" / "cassa" / "archivi" / "readme.txt"},
        {"\\\\127.0.0.3\\cassa\\archivi\\cassa.mdb", std::nullopt},
        {"C:\\vendite\\vendite.mdb", elsewhere / "kelvo" / "vendite.mdb"},
        {"C:\\kelvo\\dati.mdb", root_ / "C" / "kelvo" / "dati.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.leadsTo) {
            // weakly_canonical also takes a path whose last part is missing, as readme.txt is. It
            // resolves links on the expected side too, for instance when the temporary folder is
            // itself behind one.
            EXPECT_EQ(m.resolve(c.path), fs::weakly_canonical(*c.leadsTo));
            continue;
        }
        try {
            m.resolve(c.path);
            ADD_FAILURE() << "not refused";
        } catch (const PlatformError& e) {
            EXPECT_NE(std::string(e.what()).find("leads outside the root folder"),
                      std::string::npos)
                << e.what();
        }
    }
    // The day flag file behind a share folder that links elsewhere is not deleted.
    EXPECT_THROW(qor3::platform::deleteFile(m, "\\\\127.0.0.2\\cash\\cisonodati.txt"),
                 PlatformError);
    // The file does exist behind the link, so this answer comes from the refusal and not from a
    // missing file.
    EXPECT_FALSE(qor3::platform::fileExists(m, "\\\\127.0.0.2\\cash\\cisonodati.txt"));
    // Looks at the real place directly, without the mapper, to show that the refused deletion left
    // the file alone.
    EXPECT_TRUE(fs::exists(elsewhere / "cash" / "cisonodati.txt"));
    fs::remove_all(elsewhere);
}

TEST(DefaultRoot, FollowsTheEnvironment) {
    const char* saved = std::getenv("QOR3_ROOT");
    // Copied before the first setenv, because the pointer from getenv may no longer be valid once
    // the variable changes.
    std::string keep = saved ? saved : "";
    ::setenv("QOR3_ROOT", "/srv/store", 1);
    EXPECT_EQ(qor3::platform::defaultRoot(), fs::path("/srv/store"));
    ::setenv("QOR3_ROOT", "", 1);
    // An empty variable counts as unset and gives the default folder, not an empty path.
    EXPECT_EQ(qor3::platform::defaultRoot(), fs::path("/var/lib/qor3"));
    ::unsetenv("QOR3_ROOT");
    EXPECT_EQ(qor3::platform::defaultRoot(), fs::path("/var/lib/qor3"));
    // Put back only if there was a value; otherwise the variable stays unset, as it was before the
    // test.
    if (saved) ::setenv("QOR3_ROOT", keep.c_str(), 1);
}

}  // namespace
