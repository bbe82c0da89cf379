#pragma once
// A register's failure as the window's row shows it to a clerk: the phrases that the program
// words itself are put into Italian; paths, SQL and the engine's own texts stay as they are.

#include <string>

namespace qor3::window {

std::string italianFailure(std::string error);

}  // namespace qor3::window
