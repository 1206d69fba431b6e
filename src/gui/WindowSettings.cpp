#include "gui/WindowSettings.h"

namespace vesk {

QStringList SizesText(const QList<int>& ASizes) {
    QStringList texts;
    for (const int size : ASizes)
        texts << QString::number(size);
    return texts;
}

QList<int> SizesOf(const QVariant& AValue) {
    QList<int> sizes;
    for (const QString& text : AValue.toStringList()) {
        bool ok = false;
        const int size = text.trimmed().toInt(&ok);
        if (!ok || size <= 0)
            return {};
        sizes << size;
    }
    return sizes;
}

} // namespace vesk
