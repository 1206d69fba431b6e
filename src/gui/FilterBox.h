#pragma once
// The box above a list that narrows it to the rows holding its text, as the site list and the
// keyword view have one.

#include <QLineEdit>

namespace vesk {

inline QLineEdit* NewFilterBox(QWidget* AParent, const char* AName, const QString& AHint) {
    auto* box = new QLineEdit(AParent);
    box->setObjectName(QLatin1String(AName));
    box->setClearButtonEnabled(true);
    box->setPlaceholderText(AHint);
    return box;
}

} // namespace vesk
