// A register number is taken only in its range: 0 to kMaxRegisters as an index of the run's
// per-register state, 1 to kMaxRegisters as one of the store's registers.

#include "run/register_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace qor3 {
namespace {

TEST(RegisterNumber, TakesOnlyNumbersInItsRange) {
    const struct {
        long long i;
        bool index;  // taken by of()
        bool store;  // taken by ofRegister()
    } cases[] = {
        {std::numeric_limits<long long>::min(), false, false},
        {-65536, false, false},
        {-1, false, false},
        {0, true, false},
        {1, true, true},
        {5, true, true},
        {kMaxRegisters, true, true},
        {kMaxRegisters + 1, false, false},
        {std::numeric_limits<std::int16_t>::max(), false, false},
        // Would wrap to 1 if it were narrowed to 16 bits before the check.
        {65537, false, false},
        {std::numeric_limits<long long>::max(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        const std::optional<RegisterNumber> index = RegisterNumber::of(c.i);
        const std::optional<RegisterNumber> reg = RegisterNumber::ofRegister(c.i);
        ASSERT_EQ(index.has_value(), c.index);
        ASSERT_EQ(reg.has_value(), c.store);
        if (index) {
            EXPECT_EQ(index->value(), c.i);
            EXPECT_EQ(index->slot(), static_cast<std::size_t>(c.i));
        }
        if (reg) {
            EXPECT_EQ(reg->value(), c.i);
        }
    }
}

}  // namespace
}  // namespace qor3
