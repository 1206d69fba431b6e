/*
 * Gives the program's icon: the theme's icon by the program's name, falling back to one built from
 * every size folder under the :/icons resource.
 */
#include "gui/ProgramIcon.h"

#include <QDirIterator>
#include <QString>

namespace vesk {

namespace {

const QString kIconName = QStringLiteral("com.tolmi.Vesk");

} // namespace

QIcon ProgramIcon() {
    return QIcon::fromTheme(kIconName, BuiltInIcon());
}

QIcon BuiltInIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext())
        icon.addFile(sizes.next() + '/' + kIconName + QStringLiteral(".png"));
    return icon;
}

} // namespace vesk
