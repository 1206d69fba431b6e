#pragma once
// Scheduled runs on a server: a systemd user timer and service per program folder, which run
// `vesk-cli --dir FOLDER run --save` at a time of day (Persistent=true, so a run missed while
// the machine was off happens at boot), or, where no systemd user instance answers, the
// crontab line to add instead.

namespace vesk::cli {

struct TOptions;

int CmdScheduleSet(const TOptions& Options);
int CmdScheduleShow(const TOptions& Options);
int CmdScheduleRemove(const TOptions& Options);

} // namespace vesk::cli
