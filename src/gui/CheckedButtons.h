#pragma once
// The bottom row of a dialog that checks its entries as they are typed: why it refuses them,
// in red, beside OK and Cancel.

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vesk {

// Adds the row to ALayout; AProblem gets the label (lblProblem), the result is OK, which the
// dialog enables while nothing is refused.
inline QPushButton* AddCheckedButtons(QDialog& ADialog, QBoxLayout& ALayout, QLabel*& AProblem) {
    auto* bottom = new QHBoxLayout;
    AProblem = new QLabel(&ADialog);
    AProblem->setObjectName(QStringLiteral("lblProblem"));
    AProblem->setWordWrap(true);
    AProblem->setStyleSheet(QStringLiteral("color: red;"));
    bottom->addWidget(AProblem, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ADialog);
    bottom->addWidget(buttons);
    ALayout.addLayout(bottom);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &ADialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &ADialog, &QDialog::reject);
    return buttons->button(QDialogButtonBox::Ok);
}

} // namespace vesk
