#pragma once
// The modal dialogs the data controller shows: an input box and messages.

#include <functional>
#include <string>

namespace vesk {

// The title of the program's message boxes.
inline constexpr const char* kApplicationTitle = "Tolmi网站收录查询工具";

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Checks an entry: why it is refused, or "" when it is accepted.
    using TInputCheck = std::function<std::string(const std::string&)>;

    // Asks for one line of text; Value holds the initial text and receives the entry. An entry
    // that Check refuses keeps the question open, with the entry and the reason, for another
    // try. False when the user cancels.
    virtual bool InputQuery(const std::string& Caption, const std::string& Prompt,
                            std::string& Value, const TInputCheck& Check) = 0;
    // A message box with an error icon and an OK button.
    virtual void ShowError(const std::string& Text, const std::string& Caption) = 0;
    // The same with a warning icon, and with an information icon.
    virtual void ShowWarning(const std::string& Text, const std::string& Caption) = 0;
    virtual void ShowInformation(const std::string& Text, const std::string& Caption) = 0;
    // The same for a message kept in both of the program's languages (as TDomainCheck keeps
    // its note): the window shows Text, the terminal English.
    virtual void ShowInformation(const std::string& Text, const std::string& English,
                                 const std::string& Caption) = 0;
};

} // namespace vesk
