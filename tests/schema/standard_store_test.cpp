// The standard test store: every Windows path its data names leads to a database built from
// the DDL, as start-up and the register directory will follow them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/store.h"

namespace qor3::testing {
namespace {

TEST(StandardStore, PathsInTheDataLeadToTheDatabases) {
    TempStore store;
    store.buildStandard(3);

    // Start-up finds the company database on the working directory's drive.
    EXPECT_EQ(store.paths().currentDrive(), "c");
    const auto company =
        store.query("C:\\vask\\kelvo.mdb", "SELECT * FROM \"società\" WHERE codute = ?", {1});
    ASSERT_EQ(company.size(), 1u);
    // Start-up upper-cases this path; the mapping must still find the file.
    const std::string mainPath = company[0].at("database").text();
    EXPECT_TRUE(store.fileExists(mainPath));
    std::string upper = mainPath;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_TRUE(store.fileExists(upper)) << upper;
    EXPECT_EQ(
        store.query(upper, "SELECT nrpos FROM utenti WHERE codutente = ?", {1}).at(0).at("nrpos"),
        values::Value(3));

    const auto registers =
        store.query(mainPath, "SELECT numero, percorsoint FROM casse ORDER BY numero");
    ASSERT_EQ(registers.size(), 3u);
    for (const Row& r : registers) {
        const std::string path = r.at("percorsoint").text();
        SCOPED_TRACE(path);
        EXPECT_EQ(path, TempStore::registerPath(static_cast<int>(r.at("numero").integer())));
        const auto semaphore = store.query(path, "SELECT Flag1 FROM Semafori");
        ASSERT_EQ(semaphore.size(), 1u);
        EXPECT_EQ(semaphore[0].at("flag1"), values::Value(0));
    }
    EXPECT_FALSE(store.fileExists(TempStore::registerPath(4)));
    EXPECT_FALSE(store.fileExists(TempStore::flagFilePath(1)));
    store.writeFile(TempStore::flagFilePath(1), "");
    EXPECT_TRUE(store.fileExists(TempStore::flagFilePath(1)));
}

TEST(StandardStore, RootIsRemovedUnlessKept) {
    std::filesystem::path root;
    {
        TempStore store;
        store.buildStandard(1);
        root = store.root();
        EXPECT_TRUE(std::filesystem::is_directory(root / "C"));
    }
    if (std::getenv("QOR3_KEEP_TEST_ROOT")) GTEST_SKIP() << "QOR3_KEEP_TEST_ROOT is set";
    EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace qor3::testing
