#pragma once
// The layer's SQL texts mark their parameters with '?' (or '?NNN'); the server numbers them
// '$1', '$2', ... Only marks outside literals, quoted names and comments are parameters.

#include <string>
#include <string_view>

namespace qor3::db::pg {

struct NumberedSql {
    std::string text;    // with '$n' in place of each parameter mark
    int parameters = 0;  // the highest parameter number
};

// '?' becomes the next number, '?NNN' the number NNN. Left as they are: marks inside
// '...' and E'...' literals, "..." names, $tag$...$tag$ bodies, -- and /* */ comments.
NumberedSql numberParameters(std::string_view sql);

}  // namespace qor3::db::pg
