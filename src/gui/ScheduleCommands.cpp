// The main window's unattended side: the tray, 定时统计… and the scheduled runs.

#include "gui/UMain.h"

#include "core/app/Schedule.h"
#include "core/frame/VeskFrame.h"
#include "gui/DesktopNotifier.h"
#include "gui/ScheduleDialog.h"
#include "gui/Scheduler.h"
#include "gui/SingleInstance.h"
#include "gui/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <stdexcept>

namespace vesk {

void TFrmMain::CreateTray() {
    FTray = new TTrayIcon(*this);
    FNotifier = new TDesktopNotifier(FTray, this);
    // Each line the status shows is repeated by the tray.
    connect(lblProgress, &TRunStatus::RunShown, FTray, &TTrayIcon::ShowRunText);
    connect(FTray->actOpenWindow, &QAction::triggered, this, [this] { BringToFront(*this); });
    connect(FTray->actRunNow, &QAction::triggered, this, [this] {
        try {
            // The stored schedule is read anew on each click; one that cannot be read raises
            // std::invalid_argument, which is reported as a failed scheduled run would be.
            RunSchedule(StoredSchedule(FProgramDir));
        } catch (const std::invalid_argument& e) {
            ScheduleFailed(ScheduleProblem(e));
        }
    });
    connect(FTray->actQuit, &QAction::triggered, this, [this] {
        // The flag is set before close(), so it is already true while the window handles the
        // close.
        FQuitting = true;
        close();
    });
    // Beside 设置…, which they resemble: settings kept in the program folder.
    const auto command = [this](const QString& ACaption, const char* AName,
                                void (TFrmMain::*AClick)()) {
        auto* action = new QAction(ACaption, this);
        action->setObjectName(QLatin1String(AName));
        lvSearch->pmSearch->insertAction(lvSearch->actSettings, action);
        connect(action, &QAction::triggered, this, [this, AClick] { (this->*AClick)(); });
        return action;
    };
    actSchedule = command(QStringLiteral("定时统计…"), "actSchedule", &TFrmMain::actScheduleClick);
    actAlertRules =
        command(QStringLiteral("报警规则…"), "actAlertRules", &TFrmMain::actAlertRulesClick);
    FScheduler = new TScheduler(
        FProgramDir, [this](const TSchedule& ASchedule) { RunSchedule(ASchedule); },
        [this](const QString& AReason) { ScheduleFailed(AReason); }, this);
    UpdateTray();
}

void TFrmMain::UpdateTray() {
    bool on = false;
    try {
        // An unreadable schedule counts as off here.
        on = StoredSchedule(FProgramDir).On;
    } catch (const std::invalid_argument&) {
        // The scheduler tells it; the window closes as it would without a schedule.
    }
    // The tray shows only when the schedule is on and the desktop has a tray.
    FTray->setVisible(on && QSystemTrayIcon::isSystemTrayAvailable());
}

void TFrmMain::actScheduleClick() {
    // A cancelled dialog changes nothing; otherwise the tray and the scheduler read the schedule
    // again.
    if (!TScheduleDialog::Edit(FProgramDir, this))
        return;
    UpdateTray();
    FScheduler->Check();
}

void TFrmMain::StartInTray() {
    // With the tray shown, the window stays in it; without a tray, the window starts minimized so
    // that it can still be reached.
    if (!FTray->isVisible())
        showMinimized();
}

void TFrmMain::RunSchedule(const TSchedule& ASchedule) {
    // The checks run in order (no controller, a load error, an empty list, a run still going), and
    // each one reports through ScheduleFailed and returns without starting a run.
    if (!FVesk)
        return ScheduleFailed(FMissing);
    if (!FVesk->LoadError().empty())
        return ScheduleFailed(QStringLiteral("数据没有载入：") + CoreText(FVesk->LoadError()));
    if (lvSearch->Model().RowCount() == 0)
        return ScheduleFailed(QStringLiteral("列表中没有站点"));
    // A run of the user's is left to end as the user ends it, and saved as the user saves it.
    if (FVesk->Search().SearchThreadPool() && !FVesk->Search().IsRunFinished())
        return ScheduleFailed(QStringLiteral("另一次统计正在进行"));
    FBSearch = true;
    FScheduledRun = true;
    StartRun([&] { StartChosenRun(static_cast<int>(ASchedule.Runs)); });
    // Nothing queued: no end will come to save it.
    if (FVesk->Search().IsRunFinished()) {
        FScheduledRun = false;
        ScheduleFailed(QStringLiteral("没有要查询的项目（勾选的引擎没有定义，或站点没有关键词）"));
    }
}

void TFrmMain::ScheduledRunEnded() {
    FScheduledRun = false;
    const TRunProgress progress = FVesk->Search().Progress();
    // Every query failed when the failed counts add up to the totals, e.g. 5 + 0 of 5 + 0; nothing
    // is saved then.
    if (progress.Failed + progress.RankFailed == progress.Total + progress.RankTotal)
        return ScheduleFailed(QStringLiteral("所有查询都失败了：") + lblProgress->text());
    try {
        const TSavedFigures saved = FVesk->Save();
        lblProgress->setText(QStringLiteral("定时统计：") +
                             StoredText(saved.Sites, saved.Figures, saved.Positions));
    } catch (const std::exception& e) {
        ScheduleFailed(QStringLiteral("结果没有保存：") + CoreText(e.what()));
    }
}

void TFrmMain::ScheduleFailed(const QString& AReason) {
    lblProgress->setText(QStringLiteral("定时统计失败：") + AReason);
    // Clicking the notification brings the window to the front.
    FNotifier->Notify(QStringLiteral("定时统计失败"), AReason, [this] { BringToFront(*this); });
}

} // namespace vesk
