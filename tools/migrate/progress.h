#pragma once
// Progress of the copy of one table: a bar on standard error for big tables when it is a
// terminal, nothing otherwise.

#include <cstdint>
#include <cstdio>
#include <string>

namespace qor3::migrate {

class Progress {
  public:
    virtual ~Progress() = default;
    virtual void start(const std::string& table, std::int64_t total) = 0;
    virtual void advance(std::int64_t done) = 0;
    virtual void finish() = 0;
};

class NoProgress : public Progress {
  public:
    void start(const std::string&, std::int64_t) override {}
    void advance(std::int64_t) override {}
    void finish() override {}
};

// Draws on `out` when it is a terminal and the table has more than kMinRows rows.
class TerminalProgress : public Progress {
  public:
    static constexpr std::int64_t kMinRows = 5000;
    explicit TerminalProgress(std::FILE* out);
    void start(const std::string& table, std::int64_t total) override;
    void advance(std::int64_t done) override;
    void finish() override;

  private:
    void draw(std::int64_t done);
    std::FILE* out_;
    bool terminal_;
    bool active_ = false;
    std::string table_;
    std::int64_t total_ = 0;
    int shown_ = -1;  // percent last drawn
};

}  // namespace qor3::migrate
