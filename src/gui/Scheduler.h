#pragma once
// The window's clock for the schedule of vesk.ini: each minute, and once at start-up, it asks
// whether the scheduled run is due, and starts it once for its day.

#include "core/app/Schedule.h"

#include <QObject>
#include <QString>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

class QTimer;

namespace vesk {

// Why the schedule of vesk.ini does not read (StoredSchedule's AError), in the window's words.
QString ScheduleProblem(const std::invalid_argument& AError);

class TScheduler : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<std::time_t()>;
    // ARun starts the run of the schedule; AFailed tells the user why a scheduled run could not
    // be made (a schedule that does not read, a day that could not be recorded).
    TScheduler(std::string AProgramDir, std::function<void(const TSchedule&)> ARun,
               std::function<void(const QString&)> AFailed, QObject* Parent);

    // Where the time comes from; the system's by default.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }
    // Starts the run when one is due, recording its day first: a run that ends the program
    // cannot come back the same day.
    void Check();

    QTimer* tmrSchedule;

private:
    std::string FProgramDir;
    std::function<void(const TSchedule&)> FRun;
    std::function<void(const QString&)> FFailed;
    TClock FClock;
    // The last failure told, which the next minutes do not repeat.
    QString FToldFailure;
};

} // namespace vesk
