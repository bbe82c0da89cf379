#include "stages/articles/article_stage.h"

#include <cstdint>
#include <optional>
#include <string>

#include "registers/registers.h"
#include "run/register_status.h"
#include "stages/articles/new_article_record.h"
#include "stages/refusal.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

namespace {

using values::Value;

bool isMarkA(const Value& v) { return v.isText() && values::sameText(v.text(), "A"); }

// Everything the walk of one register needs.
struct Walk {
    Context& ctx;
    db::Recordset& codean;  // back-office barcodes, opened once per call
    platform::LocalTime now;
    bool changed = false;
};

db::Recordset openArticle(Context& ctx, std::int32_t codart) {
    return ctx.db.openEditable(ctx.g.mainDbPath, {.table = "listi01", .criterion = "codart = ?"},
                               {Value(std::int64_t{codart})});
}

// The code of a new article: one more than the highest codart, 1 for an empty price list.
std::int32_t nextArticleCode(Context& ctx) {
    const std::optional<Value> highest = ctx.db.queryValue(
        ctx.g.mainDbPath, "select codart from listi01 order by codart desc limit 1");
    if (!highest) return 1;
    return values::toInt32(*highest + Value(1), "codart + 1");
}

bool barcodeStored(Context& ctx, const Value& eanare) {
    return ctx.db.queryValue(ctx.g.mainDbPath, "select 1 from codean where eanare = ?", {eanare})
        .has_value();
}

// A barcode the back office does not know: the article (unless one with the new code is
// already there) and its barcode row, committed together so that a failure between them
// leaves neither and a later call does not create a second article for the barcode.
void createArticle(Walk& w, const RegisterBarcode& r) {
    Context& ctx = w.ctx;
    db::Transaction tx(ctx.db, ctx.g.mainDbPath);
    const std::int32_t article = nextArticleCode(ctx);
    db::Recordset listi01 = openArticle(ctx, article);
    if (listi01.eof()) {
        listi01.addNew();
        fillNewArticle(listi01, r, article, w.now);
        listi01.update();
    }
    w.codean.addNew();
    fillNewBarcode(w.codean, r, article);
    w.codean.update();
    tx.commit();
    w.changed = true;
}

// A barcode row that a register created earlier: refresh it and its article, together.
void refreshArticle(Walk& w, const RegisterBarcode& r) {
    Context& ctx = w.ctx;
    db::Transaction tx(ctx.db, ctx.g.mainDbPath);
    w.changed = true;
    w.codean.edit();
    fillBarcodeRefresh(w.codean, r);
    w.codean.update();
    const std::int32_t article = values::toInt32(w.codean.field("codare"), "codean.codare");
    db::Recordset listi01 = openArticle(ctx, article);
    if (!listi01.eof()) {
        listi01.edit();
        fillArticleRefresh(listi01, r, w.now);
        listi01.update();
    }
    tx.commit();
}

// Takes over one waiting row; false when it holds a value that a field cannot take (then
// nothing of it is written and it stays waiting).
bool takeOver(Walk& w, const RegisterBarcode& r, std::int16_t i) {
    std::optional<std::string> why = barcodeProblem(r);
    try {
        if (!why) {
            if (!w.codean.findFirst("eanare = ?", {r.eanare}))
                createArticle(w, r);
            else if (isMarkA(w.codean.field("aggi")))
                refreshArticle(w, r);
        }
    } catch (const values::ValueError& e) {
        why = e.what();
    } catch (const db::DbError& e) {
        if (!isRefusedValue(e)) throw;
        why = e.field() + ": " + e.detail();
    }
    if (!why) return true;
    refuseRecord(w.ctx, i, refusedBarcodeMessage(r, i, *why), LineKind::Stamped);
    return false;
}

// Takes over every waiting row of the register; each row is marked "T" once its back-office
// writes are committed. A barcode row the back office made itself (aggi not "A") is left
// alone, and so is its article. A row refused for a value stays "A"; the walk goes on.
void walkRegister(Walk& w, const std::string& registerPath, std::int16_t i) {
    Context& ctx = w.ctx;
    db::Recordset codean2 =
        ctx.db.openEditable(registerPath, {.table = "codean", .criterion = "flagagg= 'A'"});
    for (; !codean2.eof(); codean2.moveNext()) {
        const RegisterBarcode r = RegisterBarcode::read(codean2);
        w.now = ctx.platform.clock.now();
        if (!takeOver(w, r, i)) continue;
        // A failed commit has raised; even so the mark follows only a barcode row that a read
        // of the back office finds.
        if (!barcodeStored(ctx, r.eanare)) continue;
        codean2.edit();
        codean2.set("flagagg", "T");
        codean2.update();
        countToday(ctx, i, 0, 1);
    }
}

void markProcessed(Context& ctx, std::int16_t i) {
    auto& done = ctx.run.registerWorked;
    const auto slot = static_cast<std::size_t>(i);
    if (done.size() <= slot) done.resize(slot + 1, false);
    done[slot] = true;
}

}  // namespace

std::optional<ArticleWalk> openArticleWalk(Context& ctx, std::int16_t i) {
    if (values::leadingNumber(ctx.run.takeOverFlag) == 0) return std::nullopt;
    ArticleWalk walk{i, registerDatabasePath(ctx, i),
                     ctx.db.openEditable(ctx.g.mainDbPath,
                                         {.table = "codean", .text = "select * from codean "})};
    const std::string& probePath = ctx.run.registerPaths.at(static_cast<std::size_t>(i));
    if (!registerAnswers(ctx, probePath, i)) {
        ctx.platform.pump.yield();
        return std::nullopt;
    }
    return walk;
}

void importArticles(Context& ctx, ArticleWalk& walk) {
    Walk w{ctx, walk.codean, ctx.platform.clock.now()};
    walkRegister(w, walk.registerPath, walk.i);
    markProcessed(ctx, walk.i);
    if (w.changed) startArticleLoader(ctx);
    ctx.platform.pump.yield();
}

}  // namespace qor3
