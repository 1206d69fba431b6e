#pragma once
// A run's outcome by mail (--mail-to): when the run ends with an alert (exit 3) or a failure
// (1 or 2), one mail through the system's sendmail holds what the run wrote, its alert section
// and failures first, then its table, and attached the report of the last days of every site. A mail that cannot be sent is named on stderr and leaves
// the run's exit status as it was.

#include <functional>
#include <string>

namespace vesk::cli {

struct TOptions;

// Raises TUsageError naming AAddress unless it is one plain address (user@host.example).
void RequireMailAddress(const std::string& AAddress);

// ACommand's exit status; with Options.MailTo, its output is also caught and mailed when the
// status calls for it. Errors ACommand raises are reported as vesk-cli reports them.
int RunMailed(const TOptions& Options, const std::function<int()>& ACommand);

// The report a mail carries: the HTML document and its file name, or why there is none.
struct TMailReport {
    std::string Html;
    std::string FileName;
    std::string Problem;
};

// The mail of a run in the folder ADir that ended with AExit, having written AOut and AErr:
// headers (From, To, Subject, Date, MIME-Version) and a UTF-8 text body, lines ending in "\n" as
// sendmail -t takes them; with a report, the text is the first part of a multipart/mixed mail
// and the report an attached .html file; without, the text says why none is attached. Subject:
// "Vesk: 3 alerts for <folder>" or "Vesk: run failed: <reason>". No header value carries a line
// break, whatever the names it quotes.
std::string RunMail(const std::string& ATo, const std::string& ADir, int AExit,
                    const std::string& AOut, const std::string& AErr, const TMailReport& AReport);

// Hands AMessage to `sendmail -t -oi` (VESK_SENDMAIL, else sendmail on PATH, else
// /usr/sbin/sendmail); empty when it was taken, else why not, naming the program.
std::string SendMail(const std::string& AMessage);

} // namespace vesk::cli
