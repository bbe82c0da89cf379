// The receipt import: the receipt lines waiting at a register become back-office sales,
// one sale header per register and calendar day, with stock, last-sale and loyalty points
// booked for each line.

#include "stages/receipts/receipt_import.h"

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bookings/loyalty_points.h"
#include "stages/receipts/article_resolution.h"
#include "stages/receipts/import_batch.h"
#include "stages/receipts/receipt_line.h"
#include "stages/receipts/sale_header.h"
#include "stages/receipts/sale_line.h"
#include "stages/refusal.h"
#include "values/dates.h"
#include "values/text.h"

namespace qor3 {

using values::Value;

namespace {

// Lines read, written and committed together; each line stands or falls alone inside the
// batch (see ImportBatch::unit). A batch costs one synced commit of the back office and a short one
// of the register's marks.
constexpr std::size_t kLinesPerBatch = 1000;

// Whether the header on which `vente` stands is registered.
bool isRegistered(const db::Recordset& vente) {
    const Value regis = vente.field("regis");
    return regis.isText() && values::sameText(regis.text(), "R");
}

// One import run over the waiting lines of a register.
class ReceiptRun {
  public:
    ReceiptRun(const BackOffice& office, log::RunLog& log, const ReceiptPlatform& platform,
               StageOutput& out, std::int16_t registerNo, std::string path)
        : office_(office),
          log_(log),
          platform_(platform),
          out_(out),
          register_(registerNo),
          working_(registerNo),
          path_(std::move(path)) {}

    // Whether a stop asked of the run ended the import with lines still waiting.
    bool stopped() const { return stopped_; }

    // Steps from the department table to the closing log line. Returns the working register
    // number: the register of the last line written, else the register worked on.
    std::int16_t run() {
        CatalogueSources src{db::Recordset(), readDepartments(office_)};
        log_.plain("Controllo Scontrini vendita CASSA " + std::to_string(working_));
        // The table's rows: each line is marked later by its row key.
        db::Recordset waiting =
            office_.db.openEditable(path_, {.table = "movimenti",
                                            .criterion = "bflag3 = 'S' and aggiornogiacenza = 'N'",
                                            .order = "bdator, bnumer,bora",
                                            .text = kWaitingReceiptLines});
        out_.importFound(waiting.eof() ? 0 : waiting.recordCount());
        if (waiting.eof()) {
            log_.plain("Non ci sono scontrini da recuperare ..." + path_);
            return working_;
        }
        src.variab = openCatalogue(office_);
        rates_ = readVatRates(office_);

        importAll(waiting, src);

        // The register's latest header of each year the lines were of, as it stood when the
        // run began (none when the register had no header of that year: headers added by
        // this run stay unmarked). A registered header keeps its "R" unless the run wrote
        // lines into it: the day flag registers the headers from the latest registered one
        // on, so that mark must stay; one that took lines after its registration is
        // registered again by the next flag.
        for (auto& [year, latest] : latest_) {
            if (latest.vente.eof() || (isRegistered(latest.vente) && !latest.tookLines)) continue;
            latest.vente.edit();
            latest.vente.set("regis", Value(" "));
            latest.vente.update();
        }
        log_.stamped("- Fine travaso scontrini " + std::to_string(working_));
        return working_;
    }

  private:
    // A waiting line read from the register, with the key of its row there.
    struct ChunkLine {
        std::int64_t rowKey;
        ReceiptLine line;
    };

    // The lines are taken in chunks: a chunk is read from the register in one short read,
    // then written to the back office while nothing holds the register's database,
    // committed, and marked there. The chunk's lines stay as read until the batch's commit,
    // which reads them for the marks.
    void importAll(db::Recordset& waiting, CatalogueSources& src) {
        std::vector<ChunkLine> chunk;
        std::optional<ReceiptLineFields> fields;  // found with the first line read
        for (bool first = true; !waiting.eof(); first = false) {
            chunk.clear();
            if (!first) {
                // Departments and VAT rates as they stand when the batch begins.
                src.departments = readDepartments(office_);
                rates_ = readVatRates(office_);
            }
            {
                db::Transaction read(office_.db, path_);
                if (!fields) fields.emplace(waiting);
                for (; !waiting.eof() && chunk.size() < kLinesPerBatch; waiting.moveNext())
                    chunk.push_back({waiting.rowKey(), fields->read(waiting)});
                read.commit();
            }
            ImportBatch batch(office_.db, office_.settings.salesDbPath, path_,
                              [this](const ReceiptLine& line, const ReceiptKey& key) {
                                  return saleLineStored(office_, line, key, key.numcassa);
                              });
            try {
                for (const ChunkLine& c : chunk) importLine(c, src, batch);
            } catch (...) {
                // Keep the lines completed before the failure; the failing one left nothing.
                try {
                    out_.committed(batch.commit(), 0);
                } catch (const std::exception& e) {
                    out_.failed(e);
                }
                throw;
            }
            out_.committed(batch.commit(), 0);
            // A stop asked of the run (a signal) ends the import here, where every line so far
            // is committed and marked: the rest waits for the next run.
            if (!waiting.eof() && platform_.pump.stopRequested()) {
                stopped_ = true;
                log_.stamped("- Travaso scontrini della cassa " + std::to_string(register_) +
                             " interrotto su richiesta di arresto: le righe restanti "
                             "restano in attesa");
                return;
            }
        }
    }

    // The register's latest header of a year as it stood when the run began, and what
    // continuing it needs. A header whose numero or dataor (or a line number of its lines)
    // cannot be read takes no lines: the lines that would join it wait, and the header is
    // logged instead of failing the run.
    struct LatestHeader {
        // The register's headers of the year, standing on the latest (at end when none); the
        // run adds its new headers of the year through it.
        db::Recordset vente;
        std::optional<std::int32_t> day;        // the latest header's day
        std::optional<CurrentSale> sale;        // that header as the sale lines would continue
        std::optional<std::string> unreadable;  // its log line, when it cannot be read
        bool tookLines = false;                 // the run wrote a line into it
    };

    // Looked up when the run first meets a line of the year. Until the run has written a
    // line it has added no header, and a header of a year is only ever added through that
    // year's source: either way the lookup sees the headers as they stood when the run began.
    LatestHeader& latestOf(std::int16_t year) {
        const auto found = latest_.find(year);
        if (found != latest_.end()) return found->second;
        LatestHeader h;
        try {
            h.day = findCurrentSale(office_, h.vente, register_, year);
            if (h.day) h.sale = continueSale(office_, h.vente, year);
        } catch (const values::ValueError& e) {
            h.unreadable =
                "- Vendita " + h.vente.field("numero").debugString() + " del " +
                h.vente.field("dataor").debugString() + " della cassa " +
                std::to_string(register_) +
                " illeggibile, le righe che la continuano restano in attesa: " + e.what();
        }
        return latest_.emplace(year, std::move(h)).first->second;
    }
    LatestHeader& latestOf(const ReceiptKey& key) { return latestOf(saleYear(key.day)); }

    // Whether the line would join the latest header of its year when that header cannot be
    // read: the first line a run writes joins it on the header's day, and on any day of the
    // year when its day cannot be read.
    bool joinsUnreadableHeader(const ReceiptKey& key) {
        if (sale_) return false;
        const LatestHeader& latest = latestOf(key);
        return latest.unreadable && (!latest.day || *latest.day == key.day);
    }

    void refuseLine(const ReceiptLine& line, const std::string& why) {
        refuseRecord(log_, out_, notImportedMessage(line, register_, why), LineKind::Plain);
    }

    // Imports one receipt line into the batch. A line that cannot be imported is logged and
    // stays waiting; a line written before is marked imported.
    void importLine(const ChunkLine& c, CatalogueSources& src, ImportBatch& batch) {
        const ReceiptLine& line = c.line;
        std::string why;
        const std::optional<ReceiptKey> key = checkReceiptLine(line, why);
        if (!key) {
            refuseLine(line, why);
            return;
        }
        std::optional<CurrentSale> sale;
        std::string differs;
        bool heldBack = false;
        bool intoFullSale = false;  // the line would join a sale without a line number left
        bool refusedAsFull = false;
        // A line that opens a header or books points can fail after its first write (the
        // header is written before the line's values are known; the points' booking reads and
        // writes the loyalty database): it takes a savepoint. Any other line checks all its
        // values before writing.
        const bool guarded = !line.tessera.isNull() || opensHeader(*key);
        try {
            batch.unit(guarded, [&] {
                // Checked first: a line written before is only marked, and opens no header
                // that would stay empty. While the check is on its way the line's barcode
                // search travels with it; a line written before takes nothing of its answer.
                db::PendingQuery check = sendLineCheck(office_, line, *key, key->numcassa);
                CodeSearch search;
                if (!check.answered()) search = searchCodeAlong(office_, line);
                if (std::optional<std::string> d =
                        isLineImported(office_, line, *key, key->numcassa, check, search.failure)) {
                    raiseSearchFailure(office_, search);
                    differs = *d;
                    return;
                }
                if (joinsUnreadableHeader(*key)) {
                    heldBack = true;
                    return;
                }
                sale = saleFor(line, *key);
                const ResolvedArticle a = resolveArticle(office_, src, line, std::move(search));
                // The sale lines are added through one source, opened with the first.
                if (!saleLines_.isOpen())
                    saleLines_ = openSaleLines(office_, line, *key, key->numcassa);
                // A full sale refuses every line that would join it alike: once its refusal
                // is known, the lines after it are refused without trying (and throwing).
                intoFullSale = saleIsFull(*sale);
                if (intoFullSale && fullSaleRefusal_ && !guarded) {
                    sale.reset();
                    refusedAsFull = true;
                    return;
                }
                writeSaleLine(office_, platform_.files, platform_.clock, saleLines_, rates_, line,
                              *key, a, *sale);
            });
        } catch (const values::ValueError& e) {
            if (intoFullSale) fullSaleRefusal_ = e.what();
            refuseLine(line, e.what());
            return;
        } catch (const LoyaltyFileMissing&) {
            // Its points cannot be booked now: the line waits for the loyalty file, and the
            // lines after it go on.
            reportLoyaltyFileMissing(out_, platform_.box);
            return;
        } catch (const db::DbError& e) {
            // A sales file made before a field became untyped refuses a text there.
            if (!isRefusedValue(e)) throw;
            refuseLine(line, e.field() + ": " + e.detail());
            return;
        }
        if (refusedAsFull) {
            refuseLine(line, *fullSaleRefusal_);
            return;
        }
        if (heldBack) {
            const std::string& why = *latestOf(*key).unreadable;
            logRefusal(log_, out_, why, LineKind::Stamped);
            countRefusal(out_, notImportedMessage(line, register_, why));
            return;
        }
        // Marked all the same (the sale line stands for it), but not silently.
        if (!differs.empty())
            log_.plain("Scontrino " + line.bnumer.toText() + " riga " + line.bns.toText() +
                       " della cassa " + std::to_string(register_) +
                       " già importato con dati diversi: " + differs);
        const bool written = sale.has_value();
        if (written) {
            sale_ = sale;
            LatestHeader& latest = latestOf(sale->year);
            if (latest.sale && latest.sale->number == sale->number && latest.sale->day == sale->day)
                latest.tookLines = true;
        }
        working_ = key->numcassa;
        batch.markImported(c.rowKey, line, *key, written);
    }

    // The header that receives a line about to be written. Rule: a line is only ever written
    // under a real header of its own calendar day and year. The first line that a run writes
    // joins the register's latest header of the line's year when that header is of the
    // line's day; any other change of day opens a new header, also for an earlier day that
    // has a header already. Lines found written before (only marked) and lines that cannot
    // be imported decide nothing: after a stop between the back office's commit and the
    // register's marks, the first line still to write goes on in the latest header of its
    // day, as it would have without the stop.
    CurrentSale saleFor(const ReceiptLine& line, const ReceiptKey& key) {
        if (!opensHeader(key)) return sale_ ? *sale_ : *latestOf(key).sale;
        return openSale(office_, latestOf(key).vente, working_, line.bdator);
    }
    bool opensHeader(const ReceiptKey& key) {
        if (sale_) return sale_->day != key.day;
        return latestOf(key).day != key.day;
    }

    const BackOffice& office_;
    log::RunLog& log_;
    const ReceiptPlatform& platform_;
    StageOutput& out_;
    const std::int16_t register_;  // the register received
    std::int16_t working_;         // the working register number
    const std::string path_;
    std::map<std::int16_t, LatestHeader> latest_;  // by year
    std::optional<CurrentSale> sale_;              // none until the run writes its first line
    std::optional<std::string> fullSaleRefusal_;   // why a line cannot join a full sale, once met
    bool stopped_ = false;  // a stop ended the import with lines still waiting
    db::Recordset saleLines_;
    VatRates rates_;
};

}  // namespace

void beginReceiptImport(log::RunLog& log) {
    log.plain("Controllo se ci sono scontrini da importare dalle casse");
}

ReceiptImport importReceipts(const BackOffice& office, log::RunLog& log,
                             const ReceiptPlatform& platform, StageOutput& out, const Turn& turn,
                             const std::string& registerPath) {
    const std::int16_t registerNo = turn.number.value();
    ReceiptImport done{.working = registerNo, .registerPath = registerPath};
    const platform::LocalTime now = platform.clock.now();
    done.today = values::dayNumber(values::Date{now.year, now.month, now.day});

    if (!turn.answered) {
        log.plain("******** Cassa non collegata *******");
    } else {
        ReceiptRun run(office, log, platform, out, registerNo, done.registerPath);
        done.working = run.run();
        done.stopped = run.stopped();
    }
    return done;
}

}  // namespace qor3
