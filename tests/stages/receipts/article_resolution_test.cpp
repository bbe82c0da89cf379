// Resolution details that the end-to-end runs do not show: catalogue rows full of Nulls,
// and the bounds of the prefix searches.

#include "stages/receipts/article_resolution.h"

#include "app/register_chain.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

using values::Value;

// Adds nothing to ReceiptStore; it gives these tests a suite name of their own.
class ArticleResolution : public ReceiptStore {};

TEST_F(ArticleResolution, NullCatalogueFieldsTakeTheirDefaultsAndTheDepartmentVat) {
    // Only codrep has a value, so the department is the one source left for the VAT code.
    addArticle(400, {{"umart", Value()},
                     {"cofart", Value()},
                     {"cosmp", Value()},
                     {"ivart", Value()},
                     {"codafo", Value()},
                     {"desgru", Value()},
                     {"desfor", Value()},
                     {"desrep", Value()},
                     {"numpro", Value()},
                     {"codrep", 2}});
    addBarcode("8004000000001", 400, {{"pezzix", Value()}});
    // The line total of 11.0 includes VAT. At the 10 percent of department 2 the stored total is
    // 11.0 / 1.10 = 10.0, so a wrong VAT code would also show in totrig.
    addLine({{"eanrig", "8004000000001"}, {"quantita", 3.0}, {"totrig", 11.0}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    Row& l = lines[0];
    EXPECT_EQ(num(l["articoli"]), 400);
    EXPECT_EQ(text(l["unitam"]), "PZ");
    EXPECT_EQ(text(l["codafo"]), ".");
    EXPECT_EQ(text(l["desgru"]), " ");
    EXPECT_EQ(text(l["desfor"]), " ");
    EXPECT_EQ(text(l["desrep"]), "") << "the article is found, its department text is Null";
    EXPECT_EQ(num(l["scopro"]), 0);
    EXPECT_DOUBLE_EQ(num(l["quantita"]), 3) << "pieces factor 1";
    EXPECT_DOUBLE_EQ(num(l["costof"]), 0) << "not the previous line's cost";
    EXPECT_EQ(num(l["codrep"]), 2);
    EXPECT_EQ(text(l["iva"]), "10") << "the VAT code of department 2";
    EXPECT_DOUBLE_EQ(num(l["totrig"]), 10.0);
}

// A code with two barcode rows: the first decides the department and takes the barcode's
// stock, the first with an article is the catalogue's and takes the article's.
class TwoBarcodeRows : public ReceiptStore {
  protected:
    // The first row's article is `firstArticle` (999 does not exist), the second's 401.
    void check(std::int64_t firstArticle, double department) {
        // The departments are all different: 2 and 5 on the articles, 3 on the line, so the result
        // tells where it came from. With first article 999, the line's own 3 stays and the 5 of
        // article 401 is not used; with 400, the article's 2 is taken.
        addArticle(400, {{"codrep", 2}, {"qven", 1.0}});
        addArticle(401, {{"codrep", 5}, {"qven", 1.0}});
        addBarcode("8004000000001", firstArticle, {{"even", 1.0}});
        addBarcode("8004000000001", 401, {{"even", 1.0}});
        addLine({{"eanrig", "8004000000001"}, {"quantita", 2.0}, {"codrep", 3}});
        run();

        auto lines = sales();
        ASSERT_EQ(lines.size(), 1u);
        const std::int64_t sold = firstArticle == 999 ? 401 : 400;
        EXPECT_EQ(num(lines[0]["articoli"]), sold);
        EXPECT_EQ(num(lines[0]["codrep"]), department);
        // Stocks start at 1 and the line sells 2, so 3 marks the row that was charged and 1 the
        // row left alone.
        EXPECT_DOUBLE_EQ(num(article(sold)["qven"]), 3.0);
        EXPECT_DOUBLE_EQ(num(article(sold == 400 ? 401 : 400)["qven"]), 1.0);
        const auto rows =
            store().query(TestContext::kMain, "select even from codean order by {rowkey}");
        ASSERT_EQ(rows.size(), 2u);
        // The first barcode row is charged in both cases, even when its article does not exist and
        // the sale goes to article 401.
        EXPECT_DOUBLE_EQ(num(rows[0].at("even")), 3.0);
        EXPECT_DOUBLE_EQ(num(rows[1].at("even")), 1.0);
    }
};

TEST_F(TwoBarcodeRows, FirstWithoutItsArticle) { check(999, 3); }
TEST_F(TwoBarcodeRows, FirstWithItsArticle) { check(400, 2); }

// A search takes texts from `lower` up to, but not including, `upper`, which is the prefix with
// its last byte raised by one. A byte 0xFF cannot be raised, so it is dropped and the one before
// it is raised: "20" plus 0xFF gives "21". An empty upper text means that there is no bound.
TEST(PrefixRange, BoundsHoldExactlyTheTextsThatStartWithThePrefix) {
    struct Case {
        const char* name;
        std::string prefix, upper;
    } cases[] = {
        {"digits", "2001234", "2001235"},
        {"last character 9", "2001239", "200123:"},
        {"blank after the increment is skipped", std::string("20\x1f"), "20!"},
        {"last byte 0xFF carries", std::string("20\xff"), "21"},
        {"all 0xFF has no upper bound", std::string("\xff\xff"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrefixRange r = prefixRange(c.prefix);
        EXPECT_EQ(r.lower, c.prefix);
        EXPECT_EQ(r.upper, c.upper);
    }
}

}  // namespace
}  // namespace qor3::testing
