#pragma once
// 比较…: what the site list's change arrows compare with. The periods are vesk-cli's --compare
// ones: the stored figures a run finds (the default), 7 or 30 days back, or a date.

#include <QDialog>
#include <QString>

#include <string>

class QDateEdit;
class QRadioButton;

namespace vesk {

class TCompareDialog : public QDialog {
    Q_OBJECT
public:
    // APeriod: the period chosen so far (TCompareDialog::Period).
    TCompareDialog(const QString& APeriod, QWidget* Parent);

    // "" for the stored figures, "7d", "30d" or the date as "YYYY-MM-DD".
    QString Period() const;

    QRadioButton* rbStored;
    QRadioButton* rbWeek;
    QRadioButton* rbMonth;
    QRadioButton* rbDate;
    QDateEdit* edtDate;
};

// The period in the status bar: "比较：上次保存的数据", "比较：30天前（2026-11-14）",
// "比较：2026-01-03"; ADay: the day it stands for (CompareDay).
QString ComparisonText(const QString& APeriod, const std::string& ADay);

} // namespace vesk
