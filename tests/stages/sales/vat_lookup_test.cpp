// The VAT summary line by line: rate lookup, net and tax split, slots.

#include "stages/sales/vat_lookup.h"

#include <gtest/gtest.h>

#include "fixtures/test_context.h"

namespace qor3::testing {
namespace {

class VatLookup : public ::testing::Test {
  protected:
    TestContext t{1};  // rates "04" 4 %, "10" 10 %, "22" 22 %
    Globals& g = t.ctx->g;
    void SetUp() override { Pulisco_slot_iva(*t.ctx); }
    void add(const char* code, double lineAmount, double net) {
        g.CodiceIva = code;
        Cerco_aliquota(*t.ctx, lineAmount, net);
    }
};

TEST_F(VatLookup, SplitsAnAmountWithVatWhenNoNetIsGiven) {
    add("22", 12.20, 0);
    EXPECT_EQ(g.SlotIvaCodice[1], "22");
    EXPECT_FLOAT_EQ(g.SlotIvaImponibile[1], 10.0f);
    EXPECT_FLOAT_EQ(g.SlotIvaImposta[1], 2.2f);
}

TEST_F(VatLookup, NetAmountIsTaxedAtTheRate) {
    add("10", 0, 20.0);
    add("10", 0, 5.0);
    EXPECT_FLOAT_EQ(g.SlotIvaImponibile[1], 25.0f);
    EXPECT_FLOAT_EQ(g.SlotIvaImposta[1], 2.5f);
    EXPECT_EQ(g.SlotIvaCodice[2], "  ");
}

TEST_F(VatLookup, NetAtLeastTheLineAmountIsUsedUnchanged) {
    add("22", -12.20, 0);
    EXPECT_FLOAT_EQ(g.SlotIvaImponibile[1], 0.0f) << "a negative line amount is not split";
}

TEST_F(VatLookup, CodesMissingFromTheRatesTakeASlotWithoutTax) {
    struct Case {
        const char* code;
    } cases[] = {{"77"}, {"4 "}};  // "4 " is not "04"
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ++slot;
        add(c.code, 12.20, 0);
        EXPECT_EQ(g.SlotIvaCodice[slot], c.code);
        EXPECT_FLOAT_EQ(g.SlotIvaImponibile[slot], 12.2f);
        EXPECT_FLOAT_EQ(g.SlotIvaImposta[slot], 0.0f);
    }
}

TEST_F(VatLookup, SlotValuesAreSinglePrecisionAfterEveryAddition) {
    add("04", 0, 0.1);
    add("04", 0, 0.2);
    const float expected = static_cast<float>(static_cast<float>(0.1) + 0.2);
    EXPECT_EQ(g.SlotIvaImponibile[1], expected);
}

}  // namespace
}  // namespace qor3::testing
