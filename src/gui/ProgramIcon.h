#pragma once
// The program's icon, the one its menu entry shows.

#include <QIcon>

namespace vesk {

// The theme's icon com.tolmi.Vesk (installed in hicolor with the program), else BuiltInIcon():
// a copy run from a build folder or an unpacked one finds no theme icon.
QIcon ProgramIcon();

// The renderings of the icon compiled into the program, in every size the theme has.
QIcon BuiltInIcon();

} // namespace vesk
