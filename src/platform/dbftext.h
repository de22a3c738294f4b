// Text of the tables <-> Qt.
//
// The tables carry code page mark 0x03 (Windows ANSI, Windows-1252); the
// table store passes their bytes through untouched. Screens convert here.
#pragma once

#include <QString>
#include <string>

namespace lumivel {

QString fromDbf(const std::string& bytes);
// Characters Windows-1252 cannot hold become "?".
std::string toDbf(const QString& text);

}  // namespace lumivel
