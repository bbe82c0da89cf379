#pragma once
// Where a failure of the database layer struck, and raising it as a DbError.

#include <string>
#include <string_view>

#include "db/db_error.h"

namespace qor3::db {

// What was being done when an error struck: the parts of the DbError message.
struct Origin {
    std::string_view operation;
    std::string_view file;
    std::string_view source;
    std::string_view field = {};
    std::string_view host = {};  // the host file of `file`, where known
};

// `reason`: the system's reason, where known (systemReason, an engine's own). Without a kind
// the failure is of kind Engine.
[[noreturn]] void raise(const Origin& where, ErrorKind kind, std::string detail,
                        std::string reason = {});
[[noreturn]] void raise(const Origin& where, std::string detail, std::string reason = {});

}  // namespace qor3::db
