#pragma once
// Texts as the old engine stores them, turned into UTF-8 with every character kept (NUL
// characters included).

#include <string>
#include <string_view>

namespace qor3::migrate {

// Jet 4 and later: UTF-16LE, or the engine's compressed form (FF FE, then runs of one byte
// per character, each 00 byte switching between one and two bytes per character). An
// unpaired surrogate becomes U+FFFD.
std::string utf8FromJet4(std::string_view stored);

// Jet 3: one byte per character in Windows-1252. The five bytes that code page leaves
// unassigned become the control characters of the same number, as Windows converts them.
std::string utf8FromWindows1252(std::string_view stored);

}  // namespace qor3::migrate
