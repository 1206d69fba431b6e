#pragma once
// The items of the window's pop-up menus carry object names, by which they can be found.

#include <QAction>
#include <QMenu>

namespace vesk {

inline QAction* MenuItem(QMenu* Menu, const char* Name, const QString& Caption) {
    QAction* action = Menu->addAction(Caption);
    action->setObjectName(QLatin1String(Name));
    return action;
}

} // namespace vesk
