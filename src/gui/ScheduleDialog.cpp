/*
 * Edits the daily scheduled run and the start at login. The constructor fills the widgets from a
 * TSchedule and a flag. Schedule() reads them back into a TSchedule, and Check() uses it to keep
 * OK disabled while no day is ticked. Edit loads the stored schedule, shows the dialog and writes
 * the accepted result. It reopens the same dialog, with the user's edits intact, whenever a write
 * throws.
 */
#include "gui/ScheduleDialog.h"

#include "gui/Autostart.h"
#include "gui/CheckedButtons.h"
#include "gui/MessageBoxes.h"
#include "gui/RunContent.h"
#include "gui/Scheduler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <ctime>
#include <stdexcept>

namespace vesk {

TScheduleDialog::TScheduleDialog(const TSchedule& ASchedule, bool AAutostart, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgSchedule"));
    setWindowTitle(QStringLiteral("定时统计"));
    auto* layout = new QVBoxLayout(this);
    chkOn = new QCheckBox(QStringLiteral("每天按时统计并保存结果"), this);
    chkOn->setObjectName(QStringLiteral("chkOn"));
    chkOn->setChecked(ASchedule.On);
    layout->addWidget(chkOn);
    auto* form = new QFormLayout;
    edtTime = new QTimeEdit(QTime(ASchedule.Hour, ASchedule.Minute), this);
    edtTime->setObjectName(QStringLiteral("edtTime"));
    edtTime->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("时间："), edtTime);
    auto* days = new QHBoxLayout;
    static const char* const kDayCaptions[] = {"周一", "周二", "周三", "周四",
                                               "周五", "周六", "周日"};
    for (size_t day = 0; day < chkDays.size(); ++day) {
        chkDays[day] = new QCheckBox(QString::fromUtf8(kDayCaptions[day]), this);
        chkDays[day]->setObjectName(QStringLiteral("chkDay%1").arg(day + 1));
        // Day index d maps to bit d, Monday being bit 0. For example, Days 5 (binary 101) ticks 周一
        // and 周三. The box is set before its toggled signal is connected, so Check does not run
        // before lblProblem and btnOk exist.
        chkDays[day]->setChecked((ASchedule.Days >> day) & 1);
        days->addWidget(chkDays[day]);
        connect(chkDays[day], &QCheckBox::toggled, this, [this] { Check(); });
    }
    form->addRow(QStringLiteral("日期："), days);
    cbRuns = new QComboBox(this);
    cbRuns->setObjectName(QStringLiteral("cbRuns"));
    cbRuns->addItems(RunContentCaptions());
    // The combo's row index and the TScheduleRuns value are treated as the same number, so
    // RunContentCaptions must list the captions in the enum's order.
    cbRuns->setCurrentIndex(static_cast<int>(ASchedule.Runs));
    form->addRow(QStringLiteral("统计内容："), cbRuns);
    layout->addLayout(form);
    chkAutostart = new QCheckBox(QStringLiteral("登录时启动（最小化到托盘）"), this);
    chkAutostart->setObjectName(QStringLiteral("chkAutostart"));
    chkAutostart->setChecked(AAutostart);
    layout->addWidget(chkAutostart);
    // Check needs lblProblem and btnOk, which only exist after this call, so the first Check comes
    // after it.
    btnOk = AddCheckedButtons(*this, *layout, lblProblem);
    Check();
}

TSchedule TScheduleDialog::Schedule() const {
    TSchedule schedule;
    schedule.On = chkOn->isChecked();
    schedule.Hour = edtTime->time().hour();
    schedule.Minute = edtTime->time().minute();
    // The mask is rebuilt from zero. For example, ticking 周一 and 周日 gives 1 | 64 = 65.
    schedule.Days = 0;
    for (size_t day = 0; day < chkDays.size(); ++day)
        if (chkDays[day]->isChecked())
            schedule.Days |= static_cast<std::uint8_t>(1u << day);
    schedule.Runs = static_cast<TScheduleRuns>(cbRuns->currentIndex());
    return schedule;
}

void TScheduleDialog::Check() {
    // vesk.ini keeps no days as every day: a schedule of none is not what the boxes say.
    const QString problem = Schedule().Days == 0 ? QStringLiteral("请至少选择一天") : QString();
    lblProblem->setText(problem);
    btnOk->setEnabled(problem.isEmpty());
}

bool TScheduleDialog::Edit(const std::string& AProgramDir, QWidget* Parent) {
    TSchedule stored;
    try {
        // If the read throws, stored keeps its default-constructed value, and that is what the
        // dialog shows.
        stored = StoredSchedule(AProgramDir);
    } catch (const std::invalid_argument& e) {
        ShowErrorBox(Parent, ScheduleProblem(e) + QStringLiteral("\n\n请重新设置。"));
    }
    const bool autostart = AutostartEnabled();
    TScheduleDialog dialog(stored, autostart, Parent);
    while (dialog.exec() == QDialog::Accepted) {
        try {
            const TSchedule schedule = dialog.Schedule();
            // The schedule is written before the later steps, so if one of them throws, the new
            // schedule is already stored when the dialog reopens.
            StoreSchedule(AProgramDir, schedule);
            // A schedule made or moved now starts at its next time, not at one already past.
            if (schedule.On && (!stored.On || schedule.Hour != stored.Hour ||
                                schedule.Minute != stored.Minute || schedule.Days != stored.Days))
                StoreLastScheduledRun(AProgramDir, ScheduleStartDay(schedule, std::time(nullptr)));
            // Autostart is only touched when the box differs from the state read before the dialog
            // opened.
            if (dialog.chkAutostart->isChecked() != autostart)
                SetAutostart(dialog.chkAutostart->isChecked(),
                             QCoreApplication::applicationFilePath());
            return true;
        } catch (const std::exception& e) {
            ShowErrorBox(Parent, CoreText(e.what()));
        }
    }
    return false;
}

} // namespace vesk
