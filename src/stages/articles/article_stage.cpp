#include "stages/articles/article_stage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stages/articles/new_article_record.h"
#include "stages/refusal.h"
#include "stages/write_batch.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

namespace {

using values::Value;

// Waiting rows read, written and committed together; each row stands or falls alone inside
// the batch: every value of a row that can be refused is checked before its first write (see
// WriteBatch::unit). A batch costs one synced commit of the back office and a short one of
// the register's marks.
constexpr std::size_t kBarcodesPerBatch = 1000;

// A register row is marked only while it still holds what was taken over: a row that the
// register changed again meanwhile keeps "A" and is taken over at the next call.
const char* const kMarkBarcode =
    "UPDATE codean SET flagagg = 'T' WHERE {rowkey} = ? AND flagagg = 'A' AND eanare {same} ? "
    "AND desart {same} ? AND przpub {same} ? AND ivart {same} ? AND codrep {same} ? AND "
    "tipart {same} ?";

// Whether the back office holds what taking over a register row leaves (read after a failed
// commit): the barcode row the stage's find meets first, left alone (aggi not "A"), or
// carrying the row's price and description, its article (when there is one) the row's
// price, VAT code, department and day.
const char* const kTakenOver =
    "WITH c AS (SELECT * FROM codean WHERE eanare = ? ORDER BY {rowkey} LIMIT 1) "
    "SELECT 1 FROM c WHERE c.aggi {differs} 'A' OR (c.prezzo {same} ? AND c.prezzox {same} "
    "c.pezzix * ? AND c.desart {same} ? AND c.stato = 'R' AND c.flagean = 'S' AND NOT EXISTS "
    "(SELECT 1 FROM listi01 a WHERE a.codart = c.codare AND NOT (a.przpub {same} ? AND "
    "a.ivart {same} ? AND a.codrep {same} ? AND a.datagg = ?)))";

bool isMarkA(const Value& v) { return v.isText() && values::sameText(v.text(), "A"); }

// A waiting register row, with its key there.
struct WaitingRow {
    std::int64_t rowKey;
    RegisterBarcode barcode;
    platform::LocalTime takenAt{};  // when its work was written
};

// Everything the walk of one register needs.
struct Walk {
    const BackOffice& office;
    log::RunLog& log;
    platform::Clock& clock;
    StageOutput& out;
    db::Recordset& codean;  // back-office barcodes, opened once per call
    bool changed = false;
    // The code of the article created last by a unit of the current batch that stood: inside
    // the batch's write transaction only the batch adds articles, so it is the highest code.
    std::optional<std::int32_t> lastCreated;
};

db::Recordset openArticle(const BackOffice& office, std::int32_t codart) {
    return office.db.openEditable(office.settings.mainDbPath,
                                  {.table = "listi01", .criterion = "codart = ?"},
                                  {Value(std::int64_t{codart})});
}

// The code of a new article: one more than the highest codart, 1 for an empty price list.
std::int32_t nextArticleCode(Walk& w) {
    const std::optional<Value> highest =
        w.lastCreated
            ? Value(std::int64_t{*w.lastCreated})
            : w.office.db.queryValue(w.office.settings.mainDbPath,
                                     "select codart from listi01 order by codart desc limit 1");
    if (!highest) return 1;
    return values::toInt32(*highest + Value(1), "codart + 1");
}

// A barcode the back office does not know: the article and its barcode row, in one unit, so
// that a failure between them leaves neither and a later call does not create a second
// article for the barcode. No article has the new code: it is one more than the highest,
// read inside the same write transaction.
std::int32_t createArticle(Walk& w, const RegisterBarcode& r, const platform::LocalTime& now) {
    const std::int32_t article = nextArticleCode(w);
    writeNewArticle(w.office.db, w.office.settings.mainDbPath, r, article, now);
    return article;
}

// A barcode row that a register created earlier: refresh it and its article, together. Both
// records are filled (where a value can be refused) before either is written.
void refreshArticle(Walk& w, const RegisterBarcode& r, const platform::LocalTime& now) {
    w.codean.edit();
    fillBarcodeRefresh(w.codean, r);
    const std::int32_t article = values::toInt32(w.codean.field("codare"), "codean.codare");
    db::Recordset listi01 = openArticle(w.office, article);
    const bool hasArticle = !listi01.eof();
    if (hasArticle) {
        listi01.edit();
        fillArticleRefresh(listi01, r, now);
    }
    w.codean.update();
    if (hasArticle) listi01.update();
}

// The work of one row inside the batch's transaction, so that the barcode's existence is
// decided by what the back office holds as it writes. Returns whether it wrote; `created`
// is the code of the article it created.
bool writeTakeOver(Walk& w, const RegisterBarcode& r, const platform::LocalTime& now,
                   std::optional<std::int32_t>& created) {
    if (!w.codean.findFirst("eanare = ?", {r.eanare})) {
        created = createArticle(w, r, now);
        return true;
    }
    if (!isMarkA(w.codean.field("aggi"))) return false;
    refreshArticle(w, r, now);
    return true;
}

bool takenOver(const BackOffice& office, const RegisterBarcode& r, const platform::LocalTime& now) {
    return office.db
        .queryValue(
            office.settings.mainDbPath, kTakenOver,
            {r.eanare, r.przpub, r.przpub, r.desart, r.przpub, r.ivart, r.codrep, articleDay(now)})
        .has_value();
}

// Takes over one waiting row into the batch, to be marked "T" once the batch is committed.
// A row that holds a value a field cannot take is logged, leaves nothing written and stays
// waiting.
void takeOver(Walk& w, WriteBatch& batch, WaitingRow& row, std::int16_t i) {
    const RegisterBarcode& r = row.barcode;
    const platform::LocalTime now = row.takenAt = w.clock.now();
    std::optional<std::string> why = barcodeProblem(r);
    bool wrote = false;
    std::optional<std::int32_t> created;
    try {
        // Unguarded: a refused value fails the row before its first write.
        if (!why) batch.unit(false, [&] { wrote = writeTakeOver(w, r, now, created); });
    } catch (const values::ValueError& e) {
        why = e.what();
    } catch (const db::DbError& e) {
        if (!isRefusedValue(e)) throw;
        why = e.field() + ": " + e.detail();
    }
    if (why) {
        refuseRecord(w.log, w.out, refusedBarcodeMessage(r, i, *why), LineKind::Stamped);
        return;
    }
    if (created) w.lastCreated = created;  // the unit stood
    if (wrote) w.changed = true;
    batch.mark(
        {Value(row.rowKey), r.eanare, r.desart, r.przpub, r.ivart, r.codrep, r.tipart},
        // The row stays in its chunk until the batch is committed.
        [&w, &row] { return takenOver(w.office, row.barcode, row.takenAt); }, true);
}

// Takes over every waiting row of the register, in batches: a batch's rows are read in one
// short read of the register, written to the back office while nothing holds the register's
// database, committed, then marked "T". A barcode row the back office made itself (aggi not
// "A") is left alone, and so is its article. A row refused for a value stays "A"; the walk
// goes on.
void walkRegister(Walk& w, const std::string& registerPath, std::int16_t i) {
    db::Recordset registerBarcodes =
        w.office.db.openEditable(registerPath, {.table = "codean", .criterion = "flagagg= 'A'"});
    std::vector<WaitingRow> chunk;
    while (!registerBarcodes.eof()) {
        chunk.clear();
        {
            db::Transaction read(w.office.db, registerPath);
            for (; !registerBarcodes.eof() && chunk.size() < kBarcodesPerBatch;
                 registerBarcodes.moveNext())
                chunk.push_back(
                    {registerBarcodes.rowKey(), RegisterBarcode::read(registerBarcodes)});
            read.commit();
        }
        WriteBatch batch(w.office.db, w.office.settings.mainDbPath, registerPath, kMarkBarcode,
                         "barcode");
        w.lastCreated.reset();  // another writer may add articles between batches
        try {
            for (WaitingRow& row : chunk) takeOver(w, batch, row, i);
        } catch (...) {
            // Keep the rows completed before the failure, unless the failing row took the
            // batch with it (its failure goes on to say so).
            if (!batch.discarded()) {
                try {
                    w.out.committed(0, batch.commit());
                } catch (const std::exception& e) {
                    w.out.failed(e);
                }
            }
            throw;
        }
        w.out.committed(0, batch.commit());
    }
}

}  // namespace

ArticleWalk openArticleWalk(const BackOffice& office, const std::string& registerPath) {
    return ArticleWalk{
        registerPath, office.db.openEditable(office.settings.mainDbPath,
                                             {.table = "codean", .text = "select * from codean "})};
}

ArticleTakeOver importArticles(const BackOffice& office, log::RunLog& log, platform::Clock& clock,
                               StageOutput& out, const Turn& turn, ArticleWalk& walk) {
    Walk w{office, log, clock, out, walk.codean, false, std::nullopt};
    walkRegister(w, walk.registerPath, turn.number.value());
    return ArticleTakeOver{w.changed};
}

}  // namespace qor3
