#pragma once
// The program's own icons, drawn at run time: no image files to ship or to lose.
// Needs a QGuiApplication.

#include <QIcon>

namespace qor3::window {

QIcon programIcon();  // a cash register: the window's icon
QIcon exitIcon();     // an open door with an arrow leaving it: the exit button's icon

}  // namespace qor3::window
