/*
 * Serves the core's dialogs in a terminal: each input query is declined, and each message,
 * whatever its caption, is written as one line on stderr.
 */
#include "cli/TerminalDialogs.h"

#include <iostream>

namespace vesk::cli {

bool TTerminalDialogs::InputQuery(const std::string&, const std::string&, std::string&,
                                  const TInputCheck&) {
    // Value is left as it was and the check is never called.
    return false;
}

void TTerminalDialogs::ShowError(const std::string& Text, const std::string&) {
    std::cerr << Text << '\n';
}

void TTerminalDialogs::ShowWarning(const std::string& Text, const std::string&) {
    std::cerr << Text << '\n';
}

void TTerminalDialogs::ShowInformation(const std::string& Text, const std::string&) {
    std::cerr << Text << '\n';
}

void TTerminalDialogs::ShowInformation(const std::string&, const std::string& English,
                                       const std::string&) {
    // The first text is dropped; only the English wording is printed.
    std::cerr << English << '\n';
}

} // namespace vesk::cli
