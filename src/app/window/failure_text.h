#pragma once
// A register's failure as the window's row shows it to a clerk: the phrases that the program
// words itself (and the system's commonest reasons) are put into Italian; paths and the
// engine's own texts stay as they are. The row shows it brief and shortened at its end; the
// tooltip holds it whole.

#include <functional>
#include <string>

namespace qor3::window {

std::string italianFailure(std::string error);

// The text from its first file on, each file named by its name alone: a host path and the
// Windows path after it in brackets ("/srv/UNC/1.2.3.4/cassa/cassa.mdb
// (\\1.2.3.4\cassa\cassa.mdb):") become "cassa.mdb:", so that the file and what is wrong with
// it come first ("cassa.mdb: non si può leggere (permesso negato)"). A text without a path
// stays as it is.
std::string briefFailure(const std::string& text);

// The text as it stands when `fits` takes it, else cut at the end between two words, never
// inside one, with "…" after the last word kept. A first word that does not fit alone is
// kept whole.
std::string shortenAtWord(const std::string& text,
                          const std::function<bool(const std::string&)>& fits);

}  // namespace qor3::window
