#pragma once
// The program's modal dialogs: message boxes titled with the application title (unless a title
// is given) and the input dialog. TQtDialogs hands them to the core.

#include "core/ui/Dialogs.h"
#include "core/ui/UpdateView.h"

#include <QString>
#include <exception>
#include <string>

class QByteArray;
class QWidget;

namespace vesk {

struct TImportResult;

// The application title and main window caption.
QString ApplicationTitle();

// A message of the core (a failure reason, an error), which it words in English, as the window
// shows it: in Chinese.
QString CoreText(const std::string& AText);

// What an import did, in one message: the count added, then the lines that added nothing,
// the first few of each kind.
QString ImportSummary(const TImportResult& AResult);

void ShowInformation(QWidget* Parent, const QString& Text, const QString& Title = {});
void ShowErrorBox(QWidget* Parent, const QString& Text, const QString& Title = {});
void ShowWarningBox(QWidget* Parent, const QString& Text, const QString& Title = {});
// A message without an icon.
void ShowPlain(QWidget* Parent, const QString& Text, const QString& Title = {});
// A question with OK and Cancel; true for OK.
bool AskOkCancel(QWidget* Parent, const QString& Text, const QString& Title = {});
// A question with Yes and No, No the default; true for Yes.
bool AskYesNo(QWidget* Parent, const QString& Text, const QString& Title = {});
// Whether to save before going on: "保存", "不保存" or "取消" (also Esc).
enum class TSaveChoice { scSave, scDiscard, scCancel };
TSaveChoice AskSaveDiscardCancel(QWidget* Parent, const QString& Text, const QString& Title = {});
// Asks where to save a file, starting from ASuggestedName (a path, or a name in the home
// folder); AFilter lists the kinds offered ("PNG 图片 (*.png)"). A name typed without a suffix
// gets the suggested name's. "" when the user cancels.
QString AskSaveFileName(QWidget* Parent, const QString& ACaption, const QString& ASuggestedName,
                        const QString& AFilter);
// Asks for an existing file to read, starting in the home folder; "" when the user cancels.
QString AskOpenFileName(QWidget* Parent, const QString& ACaption, const QString& AFilter);
// AskOpenFileName, then the file read whole into AContents; "" when the user cancels. Raises
// std::runtime_error naming the file when it cannot be read.
QString AskFileToRead(QWidget* Parent, const QString& ACaption, const QString& AFilter,
                      QByteArray& AContents);

// Runs a command of the window; a failure it raises is shown in an error box instead of escaping
// the event loop.
template <typename F> void Guarded(QWidget* Parent, F&& Command) {
    try {
        Command();
    } catch (const std::exception& e) {
        ShowErrorBox(Parent, CoreText(e.what()));
    }
}

// A message of the self-update, titled "升级程序"; true for OK or Yes.
bool ShowUpdateMessage(QWidget* Parent, const TUpdateMessage& Message);

class TQtDialogs : public TDialogs {
public:
    explicit TQtDialogs(QWidget* Parent) : FParent(Parent) {}

    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value,
                    const TInputCheck& Check) override;
    void ShowError(const std::string& Text, const std::string& Caption) override;
    void ShowWarning(const std::string& Text, const std::string& Caption) override;
    void ShowInformation(const std::string& Text, const std::string& Caption) override;
    void ShowInformation(const std::string& Text, const std::string& English,
                         const std::string& Caption) override;

private:
    QWidget* FParent;
};

} // namespace vesk
