#pragma once
// Dialogs that answer from a script instead of a user, and remember what they were asked.

#include "core/ui/Dialogs.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::test {

class TMemoryDialogs : public TDialogs {
public:
    struct TCall {
        std::string Caption;
        std::string Text;    // the prompt of an input box, the text of a message
        std::string Value;   // the initial text of an input box
        std::string English; // a message's English text, when it has one
    };

    // The next input box returns Answer; std::nullopt makes it a cancel.
    void Answer(std::optional<std::string> Answer) { FAnswers.push_back(std::move(Answer)); }

    // A refused answer is kept as the next question's initial text; the reason is an error.
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value,
                    const TInputCheck& Check) override {
        for (;;) {
            if (FAnswers.empty())
                throw std::logic_error("An input box was shown that the test did not expect");
            FInputs.push_back({Caption, Prompt, Value, {}});
            const std::optional<std::string> answer = FAnswers.front();
            FAnswers.pop_front();
            if (!answer)
                return false;
            Value = *answer;
            const std::string reason = Check ? Check(Value) : std::string();
            if (reason.empty())
                return true;
            FErrors.push_back({Caption, reason, {}, {}});
        }
    }
    void ShowError(const std::string& Text, const std::string& Caption) override {
        FErrors.push_back({Caption, Text, {}, {}});
    }
    void ShowWarning(const std::string& Text, const std::string& Caption) override {
        FWarnings.push_back({Caption, Text, {}, {}});
    }
    void ShowInformation(const std::string& Text, const std::string& Caption) override {
        FInformation.push_back({Caption, Text, {}, {}});
    }
    void ShowInformation(const std::string& Text, const std::string& English,
                         const std::string& Caption) override {
        FInformation.push_back({Caption, Text, {}, English});
    }

    const std::vector<TCall>& Inputs() const { return FInputs; }
    const std::vector<TCall>& Errors() const { return FErrors; }
    const std::vector<TCall>& Warnings() const { return FWarnings; }
    const std::vector<TCall>& Information() const { return FInformation; }

private:
    std::deque<std::optional<std::string>> FAnswers;
    std::vector<TCall> FInputs;
    std::vector<TCall> FErrors;
    std::vector<TCall> FWarnings;
    std::vector<TCall> FInformation;
};

} // namespace vesk::test
