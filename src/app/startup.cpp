#include "app/startup.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cycle.h"
#include "app/data_folder.h"
#include "app/register_report.h"
#include "platform/paths.h"
#include "registers/error_log.h"
#include "registers/registers.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {
namespace {

using values::Value;

constexpr const char* kNoCompany = "ERRORE : SOCIETA CON CODICE 1 NON ESISTE ";

// Start-up ends early: the rest of its steps is not performed. `why` is the line that said
// so, with what the operator is told besides (the file, the reason).
struct EndStartup {
    std::string why;
};

// Logs `line` as it stands; `detail` goes only to the operator's reports.
[[noreturn]] void endStartup(Context& ctx, const std::string& line,
                             const std::string& detail = {}) {
    ctx.log.plain(line);
    throw EndStartup{line + (detail.empty() ? "" : ": " + detail)};
}

// The folder of the back-office databases from the main database's full path: the
// components before the one that names dati.mdb, each followed by a backslash. Only the
// first 11 components are looked at. A path without such a component names no folder:
// start-up ends there, before any back-office path is set, so that every cycle reports the
// missing database name until the company record is mended.
std::string dataFolderOf(Context& ctx, const std::string& database) {
    if (auto folder = dataFolderOfDatabase(database)) return *folder;
    endStartup(ctx, "ERRORE : PERCORSO DB SENZA DATI.MDB " + database);
}

db::Row companyRecord(Context& ctx, const std::string& companyDb) {
    std::optional<db::Row> var = ctx.db.queryOne(
        companyDb, "select * from società where codute = ? order by {rowkey} limit 1",
        {Value(ctx.settings.companyCode)});
    if (!var)
        endStartup(ctx, kNoCompany,
                   placeOf(ctx.platform.paths, companyDb) + "no società record, codute 1");
    return std::move(*var);
}

void readMainSettings(Context& ctx) {
    RunSettings& settings = ctx.settings;
    RunState& f = ctx.run;

    f.takeOverFlag = "0";
    {
        const std::optional<db::Row> var = ctx.db.queryOne(
            settings.mainDbPath, "select * from automa where codice = ? order by {rowkey} limit 1",
            {Value(settings.companyCode)});
        if (var) {
            const Value aaa = var->field("aaa");
            if (!aaa.isNull())
                f.takeOverFlag = Value(values::leadingNumber(aaa.toText("automa.aaa"))).toText();
        }
    }
    {
        const std::optional<db::Row> var =
            ctx.db.queryOne(settings.mainDbPath,
                            "select * from utenti where codutente = ? order by {rowkey} limit 1",
                            {Value(settings.companyCode)});
        if (var) {
            const Value nrpos = var->field("nrpos");
            if (!nrpos.isNull()) settings.registerCount = values::toInt32(nrpos, "utenti.nrpos");
        }
    }
    if (settings.registerCount > kMaxRegisters) {
        ctx.log.stamped("- ATTENZIONE : nrpos " + std::to_string(settings.registerCount) +
                        " oltre il massimo, elaboro le casse da 1 a " +
                        std::to_string(kMaxRegisters));
        settings.registerCount = kMaxRegisters;
    }
    if (settings.registerCount > kCycleRegisters)
        ctx.log.stamped("- ATTENZIONE : le casse oltre la " + std::to_string(kCycleRegisters) +
                        " non vengono elaborate dal ciclo");
    ctx.log.plain("CONTROLLO DB KELVO OK");
    ctx.log.stamped("- Controllo  DB  OK");
}

// The ICMP socket may be refused to this user. Every register then counts as not
// answering, which the probe finds anyway; this says why, once.
void reportIcmpPermission(Context& ctx) {
    ctx.run.icmpRefusal = ctx.platform.icmp.refusal();
    if (ctx.run.icmpRefusal.empty()) return;
    ctx.log.stamped("- ATTENZIONE : ping non permesso: " + ctx.run.icmpRefusal);
    std::cerr << "qor3: " << ctx.run.icmpRefusal << "\n";
}

void probeRegisters(AppContext& ctx) {
    RunSettings& settings = ctx.settings;
    RunState& f = ctx.run;
    ctx.log.plain("CONTROLLO COLLEGAMENTO CASSE");
    ctx.log.stamped("- Controllo  collegamento casse");
    ctx.window.tickCount = 1;
    f.registerWorked.assign(static_cast<std::size_t>(std::max(settings.registerCount, 0)) + 1,
                            false);
    reportIcmpPermission(ctx);

    for (std::int16_t i = 1; i <= settings.registerCount; ++i) {
        f.registerWorked[static_cast<std::size_t>(i)] = false;
        f.registerPaths[static_cast<std::size_t>(i)] = registerDatabasePath(ctx.backOffice(), i);
    }
    for (std::int16_t i = 1; i <= settings.registerCount; ++i) {
        f.registerWorked[static_cast<std::size_t>(i)] = false;
        const bool answered = registerAnswers(ctx, f.registerPaths[static_cast<std::size_t>(i)], i);
        ctx.log.stamped("- Cassa " + std::to_string(i) + (answered ? " OK" : " NON COLLEGATA"));
    }
}

// The steps after the log is open. Returns false when start-up stops at once (the company
// database is missing): then not even the register count is written.
bool settle(AppContext& ctx) {
    RunSettings& settings = ctx.settings;
    RunState& f = ctx.run;

    settings.companyCode = 1;
    settings.driveFolder = ctx.platform.paths.currentDrive();
    ctx.log.stamped("- Avvio programma");

    const std::string companyDb = settings.driveFolder + ":\\vask\\kelvo.mdb";
    if (!ctx.platform.files.fileExists(companyDb)) {
        const std::string box = "ERRORE : FILE " + companyDb + " NON ESISTE ";
        f.startupProblem = box + ": " + missingFile(ctx.platform.paths, companyDb);
        ctx.platform.box.show(box);
        return false;
    }

    try {
        {
            const db::Row var = companyRecord(ctx, companyDb);
            f.dataFolder = dataFolderOf(ctx, var.field("database").toText("società.database"));
        }
        if (f.dataFolder.empty()) f.dataFolder = settings.driveFolder + ":\\kelvo\\";

        settings.mainDbPath = f.dataFolder + "dati.mdb";
        settings.salesDbPath = f.dataFolder + "vendite.mdb";
        settings.loyaltyDbPath = f.dataFolder + "fidel.mdb";
        ctx.db.setBackOffice(settings.mainDbPath, settings.salesDbPath, settings.loyaltyDbPath);
        ctx.log.stamped("- Apro DB  " + settings.mainDbPath);
        ctx.log.stamped("- Apro DB  " + settings.salesDbPath);

        {
            if (!ctx.db.queryValue(companyDb, "select 1 from inizio where codute = ?",
                                   {Value(settings.companyCode)}))
                endStartup(ctx, kNoCompany,
                           placeOf(ctx.platform.paths, companyDb) + "no inizio record, codute 1");
        }
        ctx.log.stamped("- Apro DB  " + companyDb);

        {
            const db::Row var = companyRecord(ctx, companyDb);
            settings.mainDbPath = upperAscii(var.field("database").toText("società.database"));
        }
        ctx.db.setBackOffice(settings.mainDbPath, settings.salesDbPath, settings.loyaltyDbPath);

        if (ctx.db.backOfficeServer()) {
            // On a server the three paths name its schemas: it must answer instead.
            ctx.db.queryValue(settings.mainDbPath, "SELECT 1");
            ctx.log.stamped("- DB sul server " + ctx.db.backOfficeServerName());
        } else if (!ctx.platform.files.fileExists(settings.mainDbPath)) {
            endStartup(ctx, "ERRORE : DB NON ESISTE ",
                       missingFile(ctx.platform.paths, settings.mainDbPath));
        }
        ctx.log.plain("DB OK  ");

        readMainSettings(ctx);
        probeRegisters(ctx);
        f.startupDone = true;
    } catch (const EndStartup& e) {
        f.startupProblem = e.why;
    } catch (const std::exception& e) {
        // The log has the engine's message; the operator's reports the file and the reason.
        ctx.log.stamped(std::string("- ERRORE avvio: ") + e.what());
        f.startupProblem = "- ERRORE avvio: " + operatorText(ctx.platform.paths, e);
    }
    return true;
}

}  // namespace

void startUp(AppContext& ctx) {
    ctx.settings.logFile = ctx.log.open();
    const bool countKnown = settle(ctx);
    // Nothing that start-up opened is held into the cycles.
    try {
        ctx.db.closeAll();
    } catch (const std::exception& e) {
        ctx.log.stamped(std::string("- ERRORE avvio: ") + e.what());
    }
    if (countKnown) ctx.window.registerCountText = std::to_string(ctx.settings.registerCount);
    if (ctx.observer != nullptr) ctx.observer->startupDone(ctx);
}

}  // namespace qor3
