/*
 * Turns a raw register index into a Turn, converting the number first so that a refused one throws
 * before any Turn exists.
 */
#include "run/turn.h"

#include <stdexcept>
#include <utility>

namespace qor3 {

Turn Turn::of(long long i, std::string path) {
    const std::optional<RegisterNumber> n = RegisterNumber::of(i);
    if (!n)
        throw std::out_of_range("register " + std::to_string(i) + " is outside 0.." +
                                std::to_string(kMaxRegisters) + " (subscript out of range)");
    // The turn starts unanswered, since nothing here probes the path.
    return Turn{*n, std::move(path), false};
}

}  // namespace qor3
