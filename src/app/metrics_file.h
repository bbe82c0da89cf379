#pragma once
// The metrics file (--metrics-file PATH): the state of the run in the Prometheus text format,
// replaced after every cycle, for the node exporter's textfile collector to read. It holds
// what the status file holds, as numbers:
//
//   qor3_register_last_clean_sync_timestamp_seconds{register="1"} 1741594502
//   qor3_register_answering{register="1"} 1
//   ...
//   qor3_cycle_duration_seconds 0.214
//   qor3_last_cycle_timestamp_seconds 1741594502
//
// One sample per register that the cycle works on (1 to 5, never above the configured
// count). Times are seconds since the epoch; a register never synced since the start gives
// 0, and its lines waiting are left out while they are unknown.

#include <filesystem>
#include <string>

#include "app/context.h"
#include "app/journal.h"
#include "platform/interfaces.h"

namespace qor3::app {

// What ctx holds after a cycle, as the text of the metrics file.
std::string metricsText(const Context& ctx);

// Tells `next` what the run does and, after each cycle, replaces the metrics file at `path`
// through `files` (readable by all: the exporter runs as a user of its own). A file that
// cannot be written is said once in `journal` (which may be nullptr), and again when that
// changes; the run goes on.
class MetricsReport : public RunObserver {
  public:
    MetricsReport(RunObserver& next, platform::FileSystem& files, std::filesystem::path path,
                  Journal* journal);

    void startupDone(Context& ctx) override;
    void cycleDone(Context& ctx) override;
    void importProgress(Context& ctx, int i, long done, long found) override;

  private:
    RunObserver& next_;
    platform::FileSystem& files_;
    std::filesystem::path path_;
    Journal* journal_;
    std::string problem_;  // the last failure to write the file, said once
};

}  // namespace qor3::app
