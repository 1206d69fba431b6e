#pragma once
// Shared by the window tests: registration of Qt Test classes, an answerer for the modal
// dialogs a command opens, and a recorder of the addresses handed to the desktop.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vesk::test {

using TGuiTestFactory = std::function<std::unique_ptr<QObject>()>;
// Adds a test class to the run of test_gui; returns a dummy for static registration.
int RegisterGuiTest(TGuiTestFactory Factory);

#define VESK_GUI_TEST(Class)                                                                       \
    static const int Class##Registered =                                                           \
        ::vesk::test::RegisterGuiTest([] { return std::make_unique<Class>(); })

// Answers the modal dialogs that open while it exists, in order, one queued answer each, and
// remembers what each showed. A dialog with no answer queued is cancelled (and recorded), so a
// test never hangs on a box it did not expect.
class TModalAnswerer : public QObject {
    Q_OBJECT
public:
    struct TSeen {
        QString Title;
        QString Text; // message text, or the label of an input dialog
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        bool Input = false;
        bool Expected = true;
    };

    TModalAnswerer();
    // The next message box gets OK (true) or Cancel (false).
    void Button(bool Ok);
    // The next input dialog gets Text and OK.
    void Input(const QString& Text);
    // The next input dialog is cancelled.
    void CancelInput();

    const std::vector<TSeen>& Seen() const { return FSeen; }
    int Pending() const { return static_cast<int>(FAnswers.size()); }

private:
    void Poll();

    QTimer FTimer;
    std::deque<std::function<void(QWidget*)>> FAnswers;
    std::vector<TSeen> FSeen;
};

// Takes every address the program hands to the desktop (web pages and opened files) instead
// of a browser or a spreadsheet program.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    TUrlRecorder();
    ~TUrlRecorder() override;
    QList<QUrl> Urls;

public slots:
    void Open(const QUrl& Url) { Urls.push_back(Url); }
};

} // namespace vesk::test
