#pragma once
// A test double of an old Access file: tables given as columns and rows, and a table whose
// reading fails, for the converter to read instead of a real file.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "old_file.h"

namespace qor3::migrate::testing {

struct FakeTable {
    std::string name;
    std::vector<OldColumn> columns;
    std::vector<std::vector<Field>> rows;
    bool failsToRead = false;  // rows() raises ReadError, as a damaged table would
};

class FakeOldFile : public OldFile {
  public:
    explicit FakeOldFile(std::vector<FakeTable> tables) : fakes_(std::move(tables)) {
        for (const auto& t : fakes_)
            tables_.push_back({t.name, t.columns, static_cast<std::int64_t>(t.rows.size())});
    }
    std::string format() const override { return "test double"; }
    const std::vector<OldTable>& tables() const override { return tables_; }
    std::unique_ptr<RowCursor> rows(const OldTable& table) override {
        for (const auto& t : fakes_)
            if (t.name == table.name) {
                if (t.failsToRead)
                    throw ReadError("test double, table " + t.name + ": a damaged page");
                return std::make_unique<Rows>(t.rows);
            }
        throw ReadError("test double: no table " + table.name);
    }

  private:
    struct Rows : RowCursor {
        explicit Rows(const std::vector<std::vector<Field>>& r) : rows(r) {}
        bool next(std::vector<Field>& row) override {
            if (at == rows.size()) return false;
            row = rows[at++];
            return true;
        }
        const std::vector<std::vector<Field>>& rows;
        std::size_t at = 0;
    };
    std::vector<FakeTable> fakes_;
    std::vector<OldTable> tables_;
};

// Old files by host path, opened as test doubles.
class FakeFiles {
  public:
    void add(const std::filesystem::path& file, std::vector<FakeTable> tables) {
        files_[std::filesystem::weakly_canonical(file)] = std::move(tables);
    }
    OldFileOpener opener() {
        return [this](const std::filesystem::path& file) -> std::unique_ptr<OldFile> {
            ++opened;
            auto it = files_.find(std::filesystem::weakly_canonical(file));
            if (it == files_.end())
                throw ReadError(file.string() + ": cannot be opened for reading");
            return std::make_unique<FakeOldFile>(it->second);
        };
    }
    int opened = 0;

  private:
    std::map<std::filesystem::path, std::vector<FakeTable>> files_;
};

inline OldColumn column(std::string name, OldType type, bool timeFormat = false) {
    return {std::move(name), type, 0, timeFormat};
}

}  // namespace qor3::migrate::testing
