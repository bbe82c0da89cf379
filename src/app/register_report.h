#pragma once
// What the register link and the stages tell, kept in the run's state: a probe's answer and
// a logged failure in the register's status, and a stage's output (counts, refusals,
// failures) in the status of the register of the turn, passed on to the run's observer.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "run/turn.h"

namespace qor3 {

// Probes the register path; register i's status (1..kMaxRegisters, else none) gets the
// probe's state.
bool registerAnswers(Context& ctx, const std::string& path, std::int16_t i = 0);

// Writes "- ERRORE cassa " + i + ": " + what (or e.what()) and keeps what an operator is told
// of it as register i's last error.
void logRegisterError(Context& ctx, std::int16_t i, std::string_view what);
void logRegisterError(Context& ctx, std::int16_t i, const std::exception& e);

// The output of the stages of one register's turn, kept in its status.
class TurnOutput : public StageOutput {
  public:
    TurnOutput(Context& ctx, const Turn& turn) : ctx_(ctx), turn_(turn) {}
    void committed(long lines, long barcodes) override;
    void invoiceCopied() override;
    void importFound(long found) override;
    log::RefusalMemory::Seen meetRefusal(const std::string& key) override;
    void recordRefused(const std::string& message) override;
    void refusalCounted() override;
    void failed(const std::exception& e) override;
    bool loyaltyFileMissingFirst() override;

  private:
    Context& ctx_;
    const Turn& turn_;
    // How the turn's refusals name the register's database, mapped at the first one:
    // mapping a path reads the folders on the way.
    std::optional<std::string> refusalPlace_;
};

}  // namespace qor3
