#pragma once
// A lookup or write done with a narrower statement than the record walk it stands for fails
// with the message of that walk, so that the log reads the same whichever way it was done.

#include <string>
#include <string_view>
#include <utility>

#include "db/db_error.h"

namespace qor3 {

// Runs `work`; a database failure in it is reported as `operation` on `source` of `file`
// (the kind, the field and the engine's message kept).
template <class Work>
decltype(auto) reportedAs(const char* operation, const std::string& file, std::string_view source,
                          Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const db::DbError& e) {
        throw db::DbError(e.kind(), operation, file, std::string(source), e.field(), e.detail());
    }
}

}  // namespace qor3
