#include "cli/MailReport.h"

#include "cli/ChildProcess.h"
#include "cli/CliSession.h"
#include "cli/ReportCommands.h"
#include "core/app/Helpers.h"
#include "core/app/Schedule.h"
#include "core/sql/DatabaseAddress.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <streambuf>

namespace vesk::cli {

namespace {

// Passes what is written on to ATarget and keeps a copy. Unbuffered, and locked: a worker may
// write a line while the main thread writes another.
class TCopyingBuffer : public std::streambuf {
public:
    explicit TCopyingBuffer(std::streambuf* ATarget) : FTarget(ATarget) {}
    std::string Copy() const {
        const std::lock_guard lock(FMutex);
        return FCopy;
    }

protected:
    int overflow(int ACharacter) override {
        if (ACharacter == traits_type::eof())
            return traits_type::not_eof(ACharacter);
        const char character = static_cast<char>(ACharacter);
        return xsputn(&character, 1) == 1 ? ACharacter : traits_type::eof();
    }
    std::streamsize xsputn(const char* AText, std::streamsize ACount) override {
        const std::lock_guard lock(FMutex);
        FCopy.append(AText, static_cast<size_t>(ACount));
        return FTarget->sputn(AText, ACount);
    }
    int sync() override {
        const std::lock_guard lock(FMutex);
        return FTarget->pubsync();
    }

private:
    std::streambuf* FTarget;
    mutable std::mutex FMutex;
    std::string FCopy;
};

// Copies a stream's output for as long as it lives.
class TStreamCopy {
public:
    explicit TStreamCopy(std::ostream& AStream)
        : FStream(AStream), FBuffer(AStream.rdbuf()), FOld(AStream.rdbuf(&FBuffer)) {}
    ~TStreamCopy() { FStream.rdbuf(FOld); }
    std::string Copy() const { return FBuffer.Copy(); }

private:
    std::ostream& FStream;
    TCopyingBuffer FBuffer;
    std::streambuf* FOld;
};

std::string Base64(const std::string& AText) {
    static const char* const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < AText.size(); i += 3) {
        const size_t left = AText.size() - i;
        std::uint32_t group = static_cast<unsigned char>(AText[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(AText[i + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(AText[i + 2]);
        for (size_t k = 0; k < 4; ++k)
            encoded += k <= left ? digits[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
    return encoded;
}

// A header value on one line: line breaks and other control characters become spaces, and
// text beyond ASCII is encoded as RFC 2047 asks.
std::string HeaderText(const std::string& AText) {
    std::string line;
    bool ascii = true;
    for (const char c : AText) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
        ascii = ascii && byte < 0x80;
    }
    return ascii ? line : "=?UTF-8?B?" + Base64(line) + "?=";
}

// A body part's text in base64, in lines of 76 characters as MIME asks.
std::string Base64Lines(const std::string& AText) {
    const std::string encoded = Base64(AText);
    std::string lines;
    for (size_t i = 0; i < encoded.size(); i += 76)
        lines += encoded.substr(i, 76) + "\n";
    return lines;
}

// The program that sends mail: VESK_SENDMAIL, else sendmail on PATH, else the usual place.
std::string SendmailProgram() {
    if (const char* chosen = std::getenv("VESK_SENDMAIL"); chosen && *chosen)
        return chosen;
    const std::string found = FindProgram("sendmail");
    return found.empty() ? "/usr/sbin/sendmail" : found;
}

std::string LocalSender() {
    const char* user = std::getenv("USER");
    char host[256] = "localhost";
    gethostname(host, sizeof host - 1);
    return std::string(user && *user ? user : "vesk") + "@" + host;
}

// What made the run fail, for the subject: its first line of stderr that is no alert.
std::string FailureReason(int AExit, const std::string& AErr) {
    std::stringstream lines(AErr);
    bool alerts = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "alerts:") {
            alerts = true;
            continue;
        }
        if (line.empty() || (alerts && line.rfind("  ", 0) == 0))
            continue;
        alerts = false;
        return line.rfind("vesk-cli: ", 0) == 0 ? line.substr(10) : line;
    }
    return "exit status " + std::to_string(AExit);
}

size_t AlertCount(const std::string& AErr) {
    std::stringstream lines(AErr);
    size_t count = 0;
    bool alerts = false;
    for (std::string line; std::getline(lines, line);)
        if (line == "alerts:")
            alerts = true;
        else if (alerts && line.rfind("  ", 0) == 0)
            ++count;
        else
            alerts = false;
    return count;
}

std::string MailDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Day and month names in English whatever the locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char zone[16];
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", days[local.tm_wday],
                  local.tm_mday, months[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, zone);
    return text;
}

} // namespace

void RequireMailAddress(const std::string& AAddress) {
    static const std::regex address(
        R"([A-Za-z0-9!#$&'*+/=?^_`{|}~.-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*)");
    if (!std::regex_match(AAddress, address))
        throw TUsageError{"--mail-to '" + AAddress +
                          "': not a mail address (write user@host.example)"};
}

std::string RunMail(const std::string& ATo, const std::string& ADir, int AExit,
                    const std::string& AOut, const std::string& AErr, const TMailReport& AReport) {
    const size_t alerts = AlertCount(AErr);
    const std::string subject = AExit == kExitAlert
                                    ? "Vesk: " + std::to_string(alerts) +
                                          (alerts == 1 ? " alert for " : " alerts for ") + ADir
                                    : "Vesk: run failed: " + FailureReason(AExit, AErr);
    std::string body = AErr;
    if (!body.empty() && !AOut.empty())
        body += "\n";
    body += AOut;
    // The table of a CSV run ends its lines in CR LF; a mail's lines end in LF for sendmail.
    body = std::regex_replace(body, std::regex("\r\n"), "\n");
    if (!AReport.Problem.empty())
        body += "\nNo report is attached: " + AReport.Problem + "\n";
    const std::string headers = "From: " + HeaderText("Vesk <" + LocalSender() + ">") + "\n" +
                                "To: " + HeaderText(ATo) + "\n" + "Subject: " +
                                HeaderText(subject) + "\n" + "Date: " + MailDate() + "\n" +
                                "MIME-Version: 1.0\n";
    const std::string text = "Content-Type: text/plain; charset=UTF-8\n"
                             "Content-Transfer-Encoding: 8bit\n\n" +
                             body;
    if (AReport.Html.empty())
        return headers + text;
    // Base64 never holds a '_', and the text is the run's own output, which names no such
    // boundary with this second in it.
    const std::string boundary = "=_vesk-report-" + std::to_string(std::time(nullptr));
    return headers + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n" + "--" +
           boundary + "\n" + text + (body.ends_with('\n') ? "" : "\n") + "--" + boundary + "\n" +
           "Content-Type: text/html; charset=UTF-8\n" +
           "Content-Disposition: attachment; filename=\"" + AReport.FileName + "\"\n" +
           "Content-Transfer-Encoding: base64\n\n" + Base64Lines(AReport.Html) + "--" +
           boundary + "--\n";
}

std::string SendMail(const std::string& AMessage) {
    const std::string program = SendmailProgram();
    const TChildResult sent = RunChild({program, "-t", "-oi"}, AMessage, false, false);
    if (!sent.Problem.empty())
        return sent.Problem;
    return sent.Exit == 0 ? std::string()
                          : program + " exited with status " + std::to_string(sent.Exit);
}

int RunMailed(const TOptions& Options, const std::function<int()>& ACommand) {
    if (Options.MailTo.empty())
        return ACommand();
    RequireMailAddress(Options.MailTo);
    int exit = kExitOk;
    std::string out;
    std::string err;
    {
        const TStreamCopy outCopy(std::cout);
        const TStreamCopy errCopy(std::cerr);
        try {
            exit = ACommand();
        } catch (const TUsageError& e) {
            std::cerr << "vesk-cli: " << MaskPasswords(e.Message) << '\n';
            exit = kExitUsage;
        } catch (const std::exception& e) {
            std::cerr << "vesk-cli: " << MaskPasswords(e.what()) << '\n';
            exit = kExitFailed;
        }
        std::cout << std::flush;
        out = outCopy.Copy();
        err = errCopy.Copy();
    }
    if (exit == kExitOk)
        return exit;
    std::string dir = Options.Dir;
    try {
        dir = ProgramDir(Options);
    } catch (const TUsageError&) {
        // The folder that could not be named was reported already.
    }
    // The report of the last days of every listed site, as `vesk-cli report` writes it. A run
    // that failed for want of its folder or database may leave none to make.
    TMailReport report;
    try {
        report.Html = ReportDocument(Options, {}, {}, {});
        report.FileName = "vesk-report-" + LocalDay(std::time(nullptr)) + ".html";
    } catch (const TUsageError& e) {
        report.Problem = MaskPasswords(e.Message);
    } catch (const std::exception& e) {
        report.Problem = MaskPasswords(e.what());
    }
    if (const std::string problem =
            SendMail(RunMail(Options.MailTo, dir, exit, out, err, report));
        !problem.empty())
        std::cerr << "vesk-cli: --mail-to " << Options.MailTo
                  << ": the mail was not sent: " << problem << '\n';
    return exit;
}

} // namespace vesk::cli
