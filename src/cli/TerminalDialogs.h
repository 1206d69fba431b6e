#pragma once
// The dialogs of the data controller in a terminal: nothing is asked (vesk-cli takes its input
// from the command line), messages go to stderr, in English when they come in both languages.

#include "core/ui/Dialogs.h"

#include <string>

namespace vesk::cli {

class TTerminalDialogs final : public TDialogs {
public:
    // Declines: the commands pass what they add to the controller themselves.
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value,
                    const TInputCheck& Check) override;
    void ShowError(const std::string& Text, const std::string& Caption) override;
    void ShowWarning(const std::string& Text, const std::string& Caption) override;
    void ShowInformation(const std::string& Text, const std::string& Caption) override;
    void ShowInformation(const std::string& Text, const std::string& English,
                         const std::string& Caption) override;
};

} // namespace vesk::cli
