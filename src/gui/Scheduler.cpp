#include "gui/Scheduler.h"

#include "gui/MessageBoxes.h"

#include <QTimer>

namespace vesk {
namespace {

constexpr int kCheckMs = 60000;

} // namespace

QString ScheduleProblem(const std::invalid_argument& AError) {
    return QStringLiteral("定时统计的设置无法读取：") + CoreText(AError.what());
}

TScheduler::TScheduler(std::string AProgramDir, std::function<void(const TSchedule&)> ARun,
                       std::function<void(const QString&)> AFailed, QObject* Parent)
    : QObject(Parent), FProgramDir(std::move(AProgramDir)), FRun(std::move(ARun)),
      FFailed(std::move(AFailed)), FClock([] { return std::time(nullptr); }) {
    // After a sleep the timer fires once, at the wake, however late: a run missed meanwhile is
    // due at that check.
    tmrSchedule = new QTimer(this);
    tmrSchedule->setObjectName(QStringLiteral("tmrSchedule"));
    tmrSchedule->setInterval(kCheckMs);
    connect(tmrSchedule, &QTimer::timeout, this, [this] { Check(); });
    tmrSchedule->start();
    // A run missed while the computer was off: once the window is up.
    QTimer::singleShot(0, this, [this] { Check(); });
}

void TScheduler::Check() {
    QString failure;
    try {
        const TSchedule schedule = StoredSchedule(FProgramDir);
        const std::time_t now = FClock();
        if (schedule.On && RunDue(schedule, LastScheduledRun(FProgramDir), now)) {
            StoreLastScheduledRun(FProgramDir, LocalDay(now));
            FToldFailure.clear();
            FRun(schedule);
            return;
        }
    } catch (const std::invalid_argument& e) {
        failure = ScheduleProblem(e);
    } catch (const std::exception& e) {
        // vesk.ini could not be written: without the day recorded the run could come twice.
        failure = QStringLiteral("定时统计的日期无法记录：") + CoreText(e.what());
    }
    if (failure != FToldFailure && !failure.isEmpty())
        FFailed(failure);
    FToldFailure = failure;
}

} // namespace vesk
