#pragma once
// What a stage works with and tells as it goes: the register's turn, the back office, and
// the output a stage reports to while it works.

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "db/session.h"
#include "log/refusals.h"
#include "run/register_number.h"
#include "run/settings.h"

namespace qor3 {

// A register's turn in a cycle, built once by the chain: the register's number, its path in
// start-up's register directory (what the probes and the semaphore go to; not refreshed
// during the run), and whether its last probe answered.
struct Turn {
    RegisterNumber number;
    std::string path;
    bool answered = false;

    // Register i's turn; std::out_of_range outside 0..kMaxRegisters.
    static Turn of(long long i, std::string path);
};

// The back office: the database session and the settings start-up settled.
struct BackOffice {
    db::Session& db;
    const RunSettings& settings;
};

// What a stage tells the run while it works, so that what is committed is counted even when
// a later step fails. The register chain implements it for the register of the turn.
class StageOutput {
  public:
    virtual ~StageOutput() = default;
    // Receipt lines and barcodes now committed.
    virtual void committed(long lines, long barcodes) = 0;
    // An invoice now committed.
    virtual void invoiceCopied() = 0;
    // A receipt import begins with `found` lines waiting.
    virtual void importFound(long found) = 0;
    // Meets a refusal named by `key` in the run's memory of refusals already logged.
    virtual log::RefusalMemory::Seen meetRefusal(const std::string& key) = 0;
    // A record was refused for the first time in this run; `message` is its log line.
    virtual void recordRefused(const std::string& message) = 0;
    // A refused record without a line of its own was met for the first time in this run.
    virtual void refusalCounted() = 0;
    // A failure a stage logs and goes on after ("- ERRORE cassa N: ...").
    virtual void failed(const std::exception& e) = 0;
    // Whether the missing loyalty file is yet to be shown in this cycle; true once a cycle.
    virtual bool loyaltyFileMissingFirst() = 0;
};

}  // namespace qor3
