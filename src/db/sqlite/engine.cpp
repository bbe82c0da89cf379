// The SQLite engine: its connections, its database files and its spelling of the layer's
// words.

#include "db/engine.h"

#include <utility>

#include "db/sqlite/connection.h"

namespace qor3::db {
namespace {

class SqliteEngine final : public Engine {
  public:
    explicit SqliteEngine(std::string vfs) : vfs_(std::move(vfs)) {}

    std::shared_ptr<EngineConnection> open(const std::filesystem::path& hostFile,
                                           const Origin& where,
                                           const ConnectionOptions& options) override {
        return std::make_shared<sqlite::Connection>(hostFile, where, options, vfs_);
    }

    void create(const std::filesystem::path& hostFile, std::string_view ddl) override {
        sqlite::createDatabaseFile(hostFile, ddl, vfs_);
    }

    std::string spell(std::string_view word, std::string_view argument) const override {
        if (word == "rowkey" && argument.empty()) return "rowid";
        if (word == "same" && argument.empty()) return "IS";
        if (word == "differs" && argument.empty()) return "IS NOT";
        if (word == "is_text" && !argument.empty())
            return "typeof(" + std::string(argument) + ") = 'text'";
        if (word == "is_integer" && !argument.empty())
            return "typeof(" + std::string(argument) + ") = 'integer'";
        // Days are stored as texts that start with the date: a day is a range of texts.
        if (word == "in_day" && !argument.empty())
            return std::string(argument) + " >= ? and " + std::string(argument) + " < ?";
        return {};
    }

  private:
    std::string vfs_;
};

}  // namespace

std::shared_ptr<Engine> sqliteEngine(std::string vfs) {
    return std::make_shared<SqliteEngine>(std::move(vfs));
}

}  // namespace qor3::db
