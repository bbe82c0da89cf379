#pragma once
// A temporary root with a database session on it, for the tests of the database layer.
// Windows paths C:\... map below ROOT/C; the working directory is ROOT/C.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "db/session.h"
#include "platform/paths.h"

namespace qor3::db::testing {

inline std::filesystem::path makeTempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qor3-db-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::filesystem::create_directories(std::filesystem::path(pattern) / "C");
    return pattern;
}

class DbTest : public ::testing::Test {
  protected:
    DbTest() : root_(makeTempRoot()), paths_(root_, root_ / "C"), session_(paths_) {}
    ~DbTest() override {
        session_.closeAll();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path host(const std::string& windowsPath) const {
        return paths_.toHost(windowsPath);
    }
    void createDb(const std::string& windowsPath, const std::string& ddl) {
        Session::createDatabase(host(windowsPath), ddl);
    }
    void writeFile(const std::string& windowsPath, const std::string& bytes) {
        auto h = host(windowsPath);
        std::filesystem::create_directories(h.parent_path());
        std::ofstream(h, std::ios::binary) << bytes;
    }
    // Values of one field over the whole walk of a source, from a fresh session.
    std::vector<values::Value> column(const std::string& path, const std::string& source,
                                      const std::string& field) {
        Session other(paths_);
        std::vector<values::Value> out;
        for (Recordset rs = other.open(path, source); !rs.eof(); rs.moveNext())
            out.push_back(rs.field(field));
        return out;
    }

    std::filesystem::path root_;
    platform::PathMapper paths_;
    Session session_;
};

// The DbError that `f` raises; a test failure when it raises none.
inline DbError dbErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e;
    }
    ADD_FAILURE() << "no DbError was raised";
    return DbError("", "", "", "", "");
}

}  // namespace qor3::db::testing
