#pragma once
// The booking of loyalty points of a receipt line on the customer, the register mark and
// the card movement.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/interfaces.h"
#include "run/turn.h"
#include "values/value.h"

namespace qor3 {

// The fields of the receipt line being imported that the points booking reads.
struct CardLine {
    values::Value tessera, bdator, bora, bnumer, tiporecord, numcassa, quantita;
};

// The loyalty database is not there: the points of the line cannot be booked now.
struct LoyaltyFileMissing : std::runtime_error {
    LoyaltyFileMissing() : std::runtime_error("the loyalty database is missing") {}
};

// Tells the operator that the loyalty database is missing, once per processing cycle.
void reportLoyaltyFileMissing(StageOutput& out, platform::MessageBox& box);

// Books `points` of type recordType (23 earned, 24 redeemed) on the customer with card card,
// marks the line's register "NONFA" and records the card movement once per key (card, day,
// receipt, register, type); the movement's card is the line's tessera, or card when the
// line has none. The points are added on every call. Writes in the caller's transaction.
// Fails with LoyaltyFileMissing, touching nothing, when the loyalty database's file is not
// there (on a server it is a schema that start-up has checked), so that the caller keeps the
// line for a later run instead of losing its points.
void bookCardPoints(const BackOffice& office, const platform::FileSystem& files,
                    platform::Clock& clock, const std::string& card, std::int16_t recordType,
                    std::int16_t points, const CardLine& line);

}  // namespace qor3
