#pragma once
// The article stage: barcodes added or changed at a register (flagagg "A") become new
// articles and barcode rows in the back office, or refresh the barcode rows that a register
// created earlier (aggi "A").
//
// It runs in two steps, because the chain probes the register between them and treats their
// failures differently: opening (a failure goes to the chain's caller) and the walk (a
// failure is one the chain recovers from, app/register_chain.h).

#include <string>

#include "db/recordset.h"
#include "log/run_log.h"
#include "platform/interfaces.h"
#include "run/turn.h"

namespace qor3 {

// What the walk of one register's waiting barcodes works on.
struct ArticleWalk {
    std::string registerPath;  // the register's database, as casse.percorsoint names it
    db::Recordset codean;      // the back-office barcodes
};

// What the walk came to.
struct ArticleTakeOver {
    bool changed = false;  // an article or barcode row was written: the article loader is due
};

// Opens the walk of the register's database at `registerPath`: the back-office barcodes.
ArticleWalk openArticleWalk(const BackOffice& office, const std::string& registerPath);

// Takes over every waiting barcode of the register, in batches; each batch's barcodes are
// told to `out` once committed.
ArticleTakeOver importArticles(const BackOffice& office, log::RunLog& log, platform::Clock& clock,
                               StageOutput& out, const Turn& turn, ArticleWalk& walk);

}  // namespace qor3
