// The article stage on its own: what it tells its output (the barcodes committed, the
// refusals) and what it returns (whether anything changed, so the article loader is due).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/stage_output.h"
#include "fixtures/test_context.h"
#include "stages/articles/article_stage.h"

namespace qor3::testing {
namespace {

TEST(ImportArticles, TellsTheCommittedBarcodesAndReturnsWhetherAnythingChanged) {
    struct Case {
        const char* name;
        std::function<void(TestContext&)> prepare;
        bool changed;
        long barcodes;
        std::size_t refused;
        bool textInNumber = false;  // only a file's numeric field holds a text
    };
    const auto waiting = [](TestContext& t, const char* ean) {
        t.store.insert(TempStore::registerPath(1), "codean",
                       {{"eanare", ean},
                        {"desart", "NEW"},
                        {"przpub", 2.0},
                        {"ivart", 4},
                        {"codrep", 1},
                        {"tipart", "0"},
                        {"flagagg", "A"}});
    };
    const std::vector<Case> cases = {
        {"nothing waiting", [](TestContext&) {}, false, 0, 0},
        {"two new barcodes",
         [&](TestContext& t) {
             waiting(t, "8000000000017");
             waiting(t, "8000000000024");
         },
         true, 2, 0},
        {"a known barcode whose article code is not a number",
         [&](TestContext& t) {
             t.store.exec(TestContext::kMain,
                          "INSERT INTO codean (eanare, codare, aggi, prezzo) "
                          "VALUES ('8000000000024', 'abc', 'A', 1.0)");
             waiting(t, "8000000000024");
         },
         false, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.textInNumber && TestContext::serverRun()) continue;
        TestContext t(1);
        c.prepare(t);
        RecordedOutput out(t.clock);
        const Turn turn = t.turn(1);
        ArticleWalk walk = openArticleWalk(t.office(), TempStore::registerPath(1));
        const ArticleTakeOver done = importArticles(t.office(), *t.log, t.clock, out, turn, walk);
        EXPECT_EQ(done.changed, c.changed);
        EXPECT_EQ(out.barcodes, c.barcodes);
        EXPECT_EQ(out.lines, 0);
        EXPECT_EQ(out.refused.size(), c.refused);
        EXPECT_TRUE(out.failures.empty());
        // The stage starts no loader and walks no other step: that is the chain's.
        EXPECT_EQ(t.launcher.count("qor_art.exe"), 0);
    }
}

}  // namespace
}  // namespace qor3::testing
