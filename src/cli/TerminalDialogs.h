#pragma once
// The dialogs of the data controller in a terminal: the input box answers with a text given on
// the command line, messages go to stderr.

#include "core/ui/Dialogs.h"

#include <string>
#include <utility>

namespace vesk::cli {

class TTerminalDialogs final : public TDialogs {
public:
    explicit TTerminalDialogs(std::string AAnswer) : FAnswer(std::move(AAnswer)) {}
    bool InputQuery(const std::string& Caption, const std::string& Prompt,
                    std::string& Value) override;
    void ShowError(const std::string& Text, const std::string& Caption) override;
    // Warnings and notes go to stderr as well, without counting as errors.
    void ShowWarning(const std::string& Text, const std::string& Caption) override;
    void ShowInformation(const std::string& Text, const std::string& Caption) override;
    // Whether an error message was shown.
    bool ErrorShown() const { return FErrorShown; }

private:
    std::string FAnswer;
    bool FErrorShown = false;
};

} // namespace vesk::cli
