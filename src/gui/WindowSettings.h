#pragma once
// Sizes in the main window's settings file, which keeps them readable and mendable by hand:
// the panes' heights and the lists' column widths as "20, 45, 140".

#include <QList>
#include <QStringList>
#include <QVariant>

namespace vesk {

QStringList SizesText(const QList<int>& ASizes);
// The sizes of a settings value; empty when any of them is no positive number.
QList<int> SizesOf(const QVariant& AValue);

} // namespace vesk
