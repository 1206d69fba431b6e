/*
 * Lets the user choose what the change arrows compare with, encoded as "", "7d", "30d" or a
 * yyyy-MM-dd date. The constructor maps an incoming period to one checked radio button, and Period
 * maps the checked button back. ComparisonText renders a period and its day for the status bar.
 */
#include "gui/CompareDialog.h"

#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vesk {
namespace {

const QString kWeek = QStringLiteral("7d");
const QString kMonth = QStringLiteral("30d");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

TCompareDialog::TCompareDialog(const QString& APeriod, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("frmCompare"));
    setWindowTitle(QStringLiteral("比较"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("变化箭头与以下数据比较："), this));
    // All four buttons share the dialog as parent, so Qt's auto-exclusivity keeps exactly one of
    // them checked.
    const auto option = [&](const char* AName, const QString& ACaption) {
        auto* button = new QRadioButton(ACaption, this);
        button->setObjectName(QLatin1String(AName));
        layout->addWidget(button);
        return button;
    };
    rbStored = option("rbStored", QStringLiteral("上次保存的数据"));
    rbWeek = option("rbWeek", QStringLiteral("7天前"));
    rbMonth = option("rbMonth", QStringLiteral("30天前"));
    rbDate = option("rbDate", QStringLiteral("指定日期："));
    edtDate = new QDateEdit(this);
    edtDate->setObjectName(QStringLiteral("edtDate"));
    edtDate->setDisplayFormat(kDateFormat);
    edtDate->setCalendarPopup(true);
    layout->addWidget(edtDate);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The date field is enabled only while "指定日期" is checked.
    connect(rbDate, &QRadioButton::toggled, edtDate, &QWidget::setEnabled);

    // A period that parses as a date selects rbDate. "7d" and "30d" select their buttons, and
    // anything else, including "", falls back to rbStored. Without a date, the field starts at
    // today but stays disabled.
    const QDate date = QDate::fromString(APeriod, kDateFormat);
    edtDate->setDate(date.isValid() ? date : QDate::currentDate());
    edtDate->setEnabled(date.isValid());
    (date.isValid()      ? rbDate
     : APeriod == kWeek  ? rbWeek
     : APeriod == kMonth ? rbMonth
                         : rbStored)
        ->setChecked(true);
}

// rbStored needs no test: it is the only case left, and it maps to "".
QString TCompareDialog::Period() const {
    if (rbWeek->isChecked())
        return kWeek;
    if (rbMonth->isChecked())
        return kMonth;
    if (rbDate->isChecked())
        return edtDate->date().toString(kDateFormat);
    return {};
}

QString ComparisonText(const QString& APeriod, const std::string& ADay) {
    const QString day = QString::fromStdString(ADay);
    // Without a day, even "7d" or "30d" is shown as the stored figures.
    if (APeriod.isEmpty() || day.isEmpty())
        return QStringLiteral("比较：上次保存的数据");
    if (APeriod == kWeek || APeriod == kMonth)
        return QStringLiteral("比较：%1天前（%2）").arg(APeriod.chopped(1), day);
    return QStringLiteral("比较：") + day;
}

} // namespace vesk
