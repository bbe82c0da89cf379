// The metrics file: read back with the Prometheus text parser of prometheus_client after a
// run of two registers whose values the test works out, and a file that cannot be written.

#include "app/metrics_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/cli.h"
#include "app/run_report.h"
#include "app/runner.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::app {
namespace {

namespace fs = std::filesystem;
using qor3::testing::TempStore;

// The Python of Debian's python3-prometheus-client (not one on PATH of another install).
constexpr const char* kPython = "/usr/bin/python3";

bool parserAvailable() {
    const std::string probe = std::string(kPython) + " -c 'import prometheus_client' 2>/dev/null";
    return std::system(probe.c_str()) == 0;
}

// Every sample of the file as the parser reads it: "name{register}" -> value, and each
// family's type under "TYPE name".
std::map<std::string, std::string> parsed(const fs::path& file, const fs::path& scratch) {
    const fs::path script = scratch / "parse.py";
    std::ofstream(script)
        << "import sys\n"
           "from prometheus_client.parser import text_string_to_metric_families\n"
           "text = open(sys.argv[1]).read()\n"
           "for f in text_string_to_metric_families(text):\n"
           "    print('TYPE ' + f.name, f.type)\n"
           "    for s in f.samples:\n"
           "        r = s.labels.get('register')\n"
           "        print(s.name + ('{' + r + '}' if r else ''), repr(s.value))\n";
    const std::string command =
        std::string(kPython) + " '" + script.string() + "' '" + file.string() + "'";
    std::map<std::string, std::string> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << "the parser refused the file";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.rfind(' ');
        out[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return out;
}

// The local time the fake clock shows, in seconds since the epoch, worked out here.
std::string clockSeconds(const platform::LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return std::to_string(std::mktime(&tm)) + ".0";
}

class MetricsRun : public qor3::testing::ReceiptStore {
  protected:
    MetricsRun() : ReceiptStore(2) {
        ctx().settings = RunSettings{};
        ctx().run = RunState{};
        t.ctx->window = WindowState{};
        t.ctx->observer = &metrics;
        // The cycle takes time by the run's clock: each time it lets events through, a
        // millisecond has passed.
        t.pump.onYield = [this] { t.clock.steps += std::chrono::milliseconds(1); };
    }
    fs::path path = store().root() / "qor3.prom";
    ServiceNotifier notifier;
    RunReport report{nullptr, notifier, {}};
    MetricsReport metrics{report, t.files, path, nullptr};
};

// Register 1 imports one receipt line, refuses another (a price that is no number) and takes
// over a barcode; register 2's database is missing, so its chain fails.
TEST_F(MetricsRun, TwoRegistersReadBackWithTheValuesOfTheirCycle) {
    if (!parserAvailable())
        GTEST_SKIP() << kPython << " has no prometheus_client (apt-get install "
                     << "python3-prometheus-client; scripts/install-deps.sh installs it)";
    addLine();
    addLine({{"bnumer", 2}, {"prezzo", "1,50"}});
    store().addRegisterBarcode(1, "8001234567890");
    fs::remove(store().paths().toHost(TempStore::registerPath(2)));

    EXPECT_EQ(runCycles(*t.ctx, 1), kExitChainFailed);

    const std::map<std::string, std::string> m = parsed(path, store().root());
    const std::string now = clockSeconds(t.clock.t);
    const std::map<std::string, std::string> expected = {
        {"qor3_register_last_clean_sync_timestamp_seconds{1}", now},
        {"qor3_register_last_clean_sync_timestamp_seconds{2}", "0.0"},
        {"qor3_register_answering{1}", "1.0"},
        {"qor3_register_answering{2}", "1.0"},
        {"qor3_register_busy{1}", "0.0"},
        {"qor3_register_busy{2}", "0.0"},
        {"qor3_register_failing{1}", "0.0"},
        {"qor3_register_failing{2}", "1.0"},
        {"qor3_register_lines_today{1}", "1.0"},
        {"qor3_register_lines_today{2}", "0.0"},
        {"qor3_register_barcodes_today{1}", "1.0"},
        {"qor3_register_barcodes_today{2}", "0.0"},
        {"qor3_register_invoices_today{1}", "0.0"},
        {"qor3_register_invoices_today{2}", "0.0"},
        {"qor3_register_records_refused_today{1}", "1.0"},
        {"qor3_register_records_refused_today{2}", "0.0"},
        {"qor3_register_lines_waiting{1}", "1.0"},  // the refused line; register 2's: unknown
        {"qor3_startup_done", "1.0"},
        {"qor3_last_cycle_timestamp_seconds", now},
    };
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        const auto it = m.find(name);
        ASSERT_NE(it, m.end());
        EXPECT_EQ(it->second, value);
        const std::string family = name.substr(0, name.find('{'));
        EXPECT_EQ(m.at("TYPE " + family), "gauge");
    }
    EXPECT_EQ(m.count("qor3_register_lines_waiting{2}"), 0u);
    const double seconds = std::stod(m.at("qor3_cycle_duration_seconds"));
    EXPECT_GT(seconds, 0);
    EXPECT_NEAR(seconds, t.ctx->run.lastCycleSeconds, 1e-6);
    // Every sample parsed is one of the above: none the test did not work out.
    for (const auto& [name, value] : m)
        EXPECT_TRUE(name.starts_with("TYPE ") || name == "qor3_cycle_duration_seconds" ||
                    expected.count(name) != 0)
            << name << " " << value;
}

// A file that cannot be written is said once while the failure stays the same, and once
// when it is written again; the report behind it is told of every cycle all the same.
TEST(MetricsReport, AFileThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn) {
    qor3::testing::TestContext t(2);
    struct Counting : RunObserver {
        int cycles = 0;
        void startupDone(Context&) override {}
        void cycleDone(Context&) override { ++cycles; }
        void importProgress(Context&, int, long, long) override {}
    } next;
    qor3::testing::FakeFileSystem files;
    const fs::path path = "/srv/metrics/qor3.prom";
    files.unwritable.insert(path);
    std::ostringstream journalOut;
    Journal journal(journalOut, true);
    MetricsReport metrics(next, files, path, &journal);

    for (int k = 0; k < 3; ++k) metrics.cycleDone(*t.ctx);
    files.unwritable.clear();
    metrics.cycleDone(*t.ctx);

    EXPECT_EQ(next.cycles, 4);
    EXPECT_EQ(journalOut.str(),
              "<4>the metrics file is not written: cannot write /srv/metrics/qor3.prom: No space "
              "left on device\n"
              "<6>the metrics file is written again: /srv/metrics/qor3.prom\n");
    EXPECT_EQ(files.replaced.at(path), metricsText(*t.ctx));
}

}  // namespace
}  // namespace qor3::app
