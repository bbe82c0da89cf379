// The VAT summary line by line: rate lookup, net and tax split, slots.

#include "stages/sales/vat_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_context.h"

namespace qor3::testing {
namespace {

// Calls addToVatSummary directly, with no sale or header involved. The summary lives as long as
// the test, so successive add() calls accumulate in its slots.
class VatLookup : public ::testing::Test {
  protected:
    TestContext t{1};  // rates "04" 4 %, "10" 10 %, "22" 22 %
    VatSummary summary;
    void add(const char* code, double lineAmount, double net) {
        addToVatSummary(t.office(), summary, code, lineAmount, net);
    }
    // k counts from 1, like the header's field names; at() throws for a slot that does not exist.
    const VatSlot& slot(int k) const { return summary.slots.at(static_cast<std::size_t>(k - 1)); }
};

TEST_F(VatLookup, SplitsAnAmountWithVatWhenNoNetIsGiven) {
    add("22", 12.20, 0);
    EXPECT_EQ(slot(1).code, "22");
    EXPECT_FLOAT_EQ(slot(1).net, 10.0f);
    EXPECT_FLOAT_EQ(slot(1).tax, 2.2f);
}

// The split of an amount with VAT, as the header states it: net = amount / (1 + rate / 100)
// rounded to 4 decimals (halves to even), tax = net x rate / 100.
TEST_F(VatLookup, SplitNetIsRoundedToFourDecimals) {
    struct Case {
        const char* code;
        int rate;
        double amount;
        double net;
    } cases[] = {
        {"22", 22, 1.00, 0.8197},  // 0.819672...
        {"10", 10, 1.00, 0.9091},  // 0.909090...
        {"04", 4, 0.10, 0.0962},   // 0.096153...
        {"22", 22, 7.00, 5.7377},  // 5.737704...
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " of " + std::to_string(c.amount));
        // Code "22" occurs twice, and in a shared summary its amounts would add up in one slot.
        VatSummary one;
        addToVatSummary(t.office(), one, c.code, c.amount, 0);
        EXPECT_EQ(one.slots[0].net, static_cast<float>(c.net));
        // The tax comes from the rounded net: 0.8197 x 22 / 100 = 0.180334.
        EXPECT_EQ(one.slots[0].tax, static_cast<float>(c.net * c.rate / 100));
    }
}

TEST_F(VatLookup, NetAmountIsTaxedAtTheRate) {
    add("10", 0, 20.0);
    add("10", 0, 5.0);
    EXPECT_FLOAT_EQ(slot(1).net, 25.0f);
    EXPECT_FLOAT_EQ(slot(1).tax, 2.5f);
    EXPECT_EQ(slot(2).code, "  ");
}

TEST_F(VatLookup, NetAtLeastTheLineAmountIsUsedUnchanged) {
    // An amount is split only when the net is below it; 0 is above -12.20, so the net stays 0.
    add("22", -12.20, 0);
    EXPECT_FLOAT_EQ(slot(1).net, 0.0f) << "a negative line amount is not split";
}

TEST_F(VatLookup, CodesMissingFromTheRatesTakeASlotWithoutTax) {
    struct Case {
        const char* code;
    } cases[] = {{"77"}, {"4 "}};  // "4 " is not "04"
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ++k;
        // Both codes go into the shared summary, so "77" takes slot 1 and "4 " slot 2. Without a
        // rate the whole amount counts as net.
        add(c.code, 12.20, 0);
        EXPECT_EQ(slot(k).code, c.code);
        EXPECT_FLOAT_EQ(slot(k).net, 12.2f);
        EXPECT_FLOAT_EQ(slot(k).tax, 0.0f);
    }
}

TEST_F(VatLookup, SlotValuesAreSinglePrecisionAfterEveryAddition) {
    add("04", 0, 0.1);
    add("04", 0, 0.2);
    // Repeats the two steps exactly: 0.1 is narrowed when stored, then 0.2 is added in double
    // precision and the sum narrowed again.
    const float expected = static_cast<float>(static_cast<float>(0.1) + 0.2);
    EXPECT_EQ(slot(1).net, expected);
}

}  // namespace
}  // namespace qor3::testing
