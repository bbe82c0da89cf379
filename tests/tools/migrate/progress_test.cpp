// The progress bar: drawn on a terminal for a big table, never into a file or a pipe, and
// not for small tables.

#include "progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qor3::migrate {
namespace {

// What a TerminalProgress writes for a table of `rows` rows, on a terminal or not.
std::string drawn(std::int64_t rows, bool terminal) {
    int master = -1, slave = -1;
    std::FILE* out = nullptr;
    if (terminal) {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        out = ::fdopen(slave, "w");
    } else {
        out = std::tmpfile();
    }
    {
        TerminalProgress p(out);
        p.start("movimenti", rows);
        for (std::int64_t i = 1; i <= rows; ++i) p.advance(i);
        p.finish();
    }
    std::fflush(out);
    std::string text;
    char buf[4096];
    if (terminal) {
        std::fclose(out);
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        ::close(master);
    } else {
        std::rewind(out);
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
        std::fclose(out);
    }
    return text;
}

TEST(Progress, ABarOnATerminalForBigTablesOnly) {
    const std::string big = drawn(20000, true);
    EXPECT_NE(big.find("movimenti"), std::string::npos) << big;
    EXPECT_NE(big.find(" 50% 10000/20000"), std::string::npos) << big;
    EXPECT_NE(big.find("100% 20000/20000"), std::string::npos) << big;
    EXPECT_LT(big.size(), 120u * 103);  // drawn once a percent, not once a row
    EXPECT_EQ(drawn(TerminalProgress::kMinRows, true), "");
    EXPECT_EQ(drawn(20000, false), "");
}

}  // namespace
}  // namespace qor3::migrate
