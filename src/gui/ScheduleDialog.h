#pragma once
// 定时统计…: the daily run of the window (at a time, on chosen days of the week, of the figures,
// the positions or both, saved after), kept in vesk.ini, and the start at login into the tray.

#include "core/app/Schedule.h"

#include <QDialog>
#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace vesk {

class TScheduleDialog : public QDialog {
    Q_OBJECT
public:
    TScheduleDialog(const TSchedule& ASchedule, bool AAutostart, QWidget* Parent);

    // Shows the schedule of AProgramDir's vesk.ini (one that does not read is said first, and
    // the dialog starts from none) until it is saved or the dialog is cancelled; what could not
    // be written is named, and the dialog comes back as it was left. True when saved.
    static bool Edit(const std::string& AProgramDir, QWidget* Parent);

    TSchedule Schedule() const;

    QCheckBox* chkOn;
    QTimeEdit* edtTime;
    // 周一 to 周日.
    std::array<QCheckBox*, 7> chkDays;
    // The entries of cbRunContent.
    QComboBox* cbRuns;
    QCheckBox* chkAutostart;
    // Why OK is disabled; empty while the schedule is accepted.
    QLabel* lblProblem;
    QPushButton* btnOk;

private:
    void Check();
};

} // namespace vesk
