#pragma once
// The shared state of a run: the globals and the window fields that start-up settles and
// every procedure reads, the platform the procedures act through, the run log and the
// open databases. Built once by main (or afresh by each test) and passed by reference.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/session.h"
#include "log/run_log.h"
#include "platform/interfaces.h"
#include "platform/paths.h"
#include "values/numeric.h"

namespace qor3 {

inline constexpr int kMaxRegisters = 10;

struct Globals {
    std::string PercorsoDati, PercorsoVendite, PercorsoFidel;
    std::int16_t CodUtente = 0;
    std::int16_t AnnoCorrente = 0;
    std::int32_t NumCasse = 0;
    std::string FileLog;
    std::string UnitaDisco;

    // Movement of the stock update, filled by the receipt import.
    std::int32_t CodArticolo = 0;
    std::string EanCorrente = std::string(13, ' ');
    std::array<values::Fixed4, 6> QtaMovimento{};
    std::array<std::string, 6> SegnoMovimento{" ", " ", " ", " ", " ", " "};

    // VAT summary of a sale being registered (slots 1..7 used).
    std::string CodiceIva = "  ";
    std::array<std::string, 11> SlotIvaCodice{};
    std::array<float, 11> SlotIvaImponibile{};
    std::array<float, 11> SlotIvaImposta{};
};

// What the window shows of a register beyond the fixed elements.
enum class ProbeState { Unknown, Answering, NotAnswering, Busy };
struct RegisterStatus {
    ProbeState probe = ProbeState::Unknown;
    long linesToday = 0;     // receipt lines imported today
    long barcodesToday = 0;  // barcodes taken over today
    long refusedToday = 0;   // register records refused today for a value their field cannot take
    std::string lastError;
    std::int32_t countsDay = 0;  // the day the two counts belong to, as yyyymmdd (0: none yet)
};

struct Form1 {
    std::array<std::string, 11> PercorsoInterno{};
    std::vector<bool> CassaElaborata = std::vector<bool>(1, false);
    std::int16_t ContatoreTimer = 0;
    std::string AutomaAaa = "0";
    std::string CartellaDati;
    std::string registerCountText = "Text1";  // the register-count box (design-time content)
    std::array<RegisterStatus, 11> status{};
    bool closeRequested = false;  // the exit button was pressed during a cycle
    bool loyaltyFileMissingShown = false;  // the missing loyalty file was reported this cycle
};

struct Platform {
    const platform::PathMapper& paths;
    platform::IcmpEcho& icmp;
    platform::MessageBox& box;
    platform::EventPump& pump;
    platform::Launcher& launcher;
    platform::Clock& clock;
};

struct Context {
    Context(Platform p, log::RunLog& l, db::Session& s) : platform(p), log(l), db(s) {}
    Globals g;
    Form1 form;
    Platform platform;
    log::RunLog& log;
    db::Session& db;
};

}  // namespace qor3
