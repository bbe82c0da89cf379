#pragma once
// The article stage: barcodes added or changed at a register (flagagg "A") become new
// articles and barcode rows in the back office, or refresh the barcode rows that a register
// created earlier (aggi "A").
//
// It runs in two steps, because the chain treats their failures differently: opening
// (a failure goes to the chain's caller) and the walk (a failure is one the chain recovers
// from, app/register_chain.h).

#include <cstdint>
#include <optional>
#include <string>

#include "db/recordset.h"
#include "run/context.h"

namespace qor3 {

// What the walk of one register's waiting barcodes works on.
struct ArticleWalk {
    std::int16_t i;            // the register
    std::string registerPath;  // its database, as casse.percorsoint names it
    db::Recordset codean;      // the back-office barcodes
};

// Opens the walk of register i: its database path and the back-office barcodes, then probes
// the register. None when the stage is switched off (takeOverFlag not a number above 0: nothing
// is opened) or when the register does not answer (events are let through first).
std::optional<ArticleWalk> openArticleWalk(Context& ctx, std::int16_t i);

// Takes over every waiting barcode of the register, marks the register processed in this
// cycle, starts the article loader when anything changed, and lets events through.
void importArticles(Context& ctx, ArticleWalk& walk);

}  // namespace qor3
