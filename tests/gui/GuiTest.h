#pragma once
// Shared by the window tests: registration of Qt Test classes, an answerer for the modal
// dialogs a command opens, and a recorder of the addresses handed to the desktop.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vesk {
class TReportList;
} // namespace vesk

namespace vesk::test {

using TGuiTestFactory = std::function<std::unique_ptr<QObject>()>;
// Adds a test class to the run of test_gui; returns a dummy for static registration.
int RegisterGuiTest(TGuiTestFactory Factory);

#define VESK_GUI_TEST(Class)                                                                       \
    static const int Class##Registered =                                                           \
        ::vesk::test::RegisterGuiTest([] { return std::make_unique<Class>(); })

// Answers the modal dialogs that open while it exists, in order, one queued answer each, and
// remembers what each showed. A dialog with no answer queued is cancelled (and recorded), so a
// test never hangs on a box it did not expect. A dialog shown again (the window keeps one open
// after a failed save) takes the next answer.
class TModalAnswerer : public QObject {
    Q_OBJECT
public:
    struct TSeen {
        QString Title;
        QString Text;  // message text, the label of an input dialog, or a file dialog's file
        QString Value; // the text in an input dialog as it was shown
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QStringList Buttons; // a message box's or file dialog's button captions
        QStringList Labels;  // a file dialog's captions of its fields
        int Width = 0;
        bool Input = false;
        bool Expected = true;
    };

    TModalAnswerer();
    // The next message box gets OK (true) or Cancel (false).
    void Button(bool Ok);
    // The next message box gets the button Button.
    void Choose(QMessageBox::StandardButton Button);
    // The next input dialog gets Text and OK.
    void Input(const QString& Text);
    // The next input dialog is cancelled.
    void CancelInput();
    // The next file dialog chooses Path.
    void ChooseFile(const QString& Path);
    // The next file dialog is cancelled.
    void CancelFile();
    // The next dialog, of the program's own kind, is handed to AAnswer, which fills it in and
    // closes it.
    void Answer(std::function<void(QWidget*)> AAnswer);

    const std::vector<TSeen>& Seen() const { return FSeen; }
    int Pending() const { return static_cast<int>(FAnswers.size()); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Poll();

    QTimer FTimer;
    std::deque<std::function<void(QWidget*)>> FAnswers;
    std::vector<TSeen> FSeen;
};

// Selects the sites' rows in the site list, as a click and Ctrl+clicks would; none clears the
// selection.
void SelectSites(TReportList& AList, const QStringList& ASites);

// Takes every address the program hands to the desktop (web pages and opened files) instead
// of a browser or a spreadsheet program.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // AOpensFiles false leaves files to the platform, as on a desktop where no program opens
    // them: the offscreen platform opens none.
    explicit TUrlRecorder(bool AOpensFiles = true);
    ~TUrlRecorder() override;
    QList<QUrl> Urls;

public slots:
    void Open(const QUrl& Url) { Urls.push_back(Url); }

private:
    QStringList FSchemes;
};

} // namespace vesk::test
