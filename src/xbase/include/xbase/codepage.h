// Code pages of table text.
//
// Byte 29 of a table's header names the code page its text is in (the
// "code-page mark"): 0x03 Windows-1252 for the tables this program makes,
// other values in tables of other programs. The table store hands text over
// as stored; these functions turn it into UTF-8 and back for a reader that
// shows it (dbftool dump, the command window) and a writer that must not
// store what the code page cannot hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// The code page a mark names, as "cp1251", "cp936", "mazovia" ...; "" for a
// mark no code page is known for.
std::string codePageName(std::uint8_t mark);
// Whether text under `mark` is Windows-1252: 0x03, the dBASE marks of that
// page, and 0x00 (no mark; read as the program's own tables are).
bool isWindows1252(std::uint8_t mark);
// Table text in the code page `mark` names, as UTF-8. A byte (or a byte
// sequence of a double-byte page) the page leaves unassigned reads as the
// control character of the byte's value (single-byte pages) or U+FFFD.
// An unknown mark reads as Windows-1252.
std::string decodeText(std::uint8_t mark, std::string_view bytes);
// UTF-8 text as stored under `mark`. False when a character has no place in
// that code page (or the text is not UTF-8): `unstorable` then gets each
// such character once, as UTF-8, and `out` is left unspecified.
bool encodeText(std::uint8_t mark, std::string_view utf8, std::string* out, std::string* unstorable = nullptr);

}  // namespace xbase

namespace xbase::keys {

// Case mapping of Windows-1252 text in the machine collation UPPER(),
// LOWER() and the index keys use: ASCII and the Latin-1 letters, and the
// letter pairs of 0x80-0x9F (š Š, œ Œ, ž Ž, ÿ Ÿ).
unsigned char upper1252(unsigned char c);
unsigned char lower1252(unsigned char c);

}  // namespace xbase::keys
