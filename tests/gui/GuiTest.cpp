/*
 * Provides the shared support for the GUI test program: a registry of test factories that main
 * runs in order, an answerer for modal dialogs, a URL handler recorder and a row selector for
 * report lists. Test classes register through RegisterGuiTest, and main then runs each one with
 * QTest::qExec. TModalAnswerer checks for the active modal widget every 10 ms and records what it
 * shows as a TSeen. It then applies the queued answers first in, first out. A dynamic property
 * marks a modal as handled until it hides, so that each showing is answered only once.
 */
#include "GuiTest.h"

#include "gui/HandOver.h"
#include "gui/ReportList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace vesk::test {
namespace {

// A function-local static, so registrations made from other files' static initialisers find the
// vector already built, whatever order those initialisers run in.
std::vector<TGuiTestFactory>& Tests() {
    static std::vector<TGuiTestFactory> tests;
    return tests;
}

constexpr const char* kAnswered = "veskAnswered";

} // namespace

int RegisterGuiTest(TGuiTestFactory Factory) {
    Tests().push_back(std::move(Factory));
    // Returns the count after adding, so the first registration returns 1.
    return static_cast<int>(Tests().size());
}

TModalAnswerer::TModalAnswerer() {
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &TModalAnswerer::Poll);
    FTimer.start();
}

void TModalAnswerer::Button(bool Ok) {
    Choose(Ok ? QMessageBox::Ok : QMessageBox::Cancel);
}

void TModalAnswerer::Choose(QMessageBox::StandardButton Button) {
    FAnswers.push_back([Button](QWidget* Modal) {
        auto* box = qobject_cast<QMessageBox*>(Modal);
        if (!box)
            return;
        // A box without the chosen button is left open, and the answer is still used up.
        if (QAbstractButton* button = box->button(Button))
            button->click();
    });
}

void TModalAnswerer::Input(const QString& Text) {
    FAnswers.push_back([Text](QWidget* Modal) {
        if (auto* dialog = qobject_cast<QInputDialog*>(Modal)) {
            dialog->setTextValue(Text);
            dialog->accept();
            // A dialog that refused the entry stays open for the next answer.
            if (dialog->isVisible())
                dialog->setProperty(kAnswered, false);
        }
    });
}

void TModalAnswerer::CancelInput() {
    FAnswers.push_back([](QWidget* Modal) {
        if (auto* dialog = qobject_cast<QInputDialog*>(Modal))
            dialog->reject();
    });
}

void TModalAnswerer::ChooseFile(const QString& Path) {
    FAnswers.push_back([Path](QWidget* Modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(Modal)) {
            // selectFile leaves the name field alone while it has the focus, and then the
            // dialog would accept its folder instead.
            if (QWidget* focus = dialog->focusWidget())
                focus->clearFocus();
            // The dialog then reports whatever path was chosen, including one that does not exist
            // yet.
            dialog->selectFile(Path);
            // Accepting checks the chosen name as the Save button would.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
}

void TModalAnswerer::CancelFile() {
    FAnswers.push_back([](QWidget* Modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(Modal))
            dialog->reject();
    });
}

void TModalAnswerer::Answer(std::function<void(QWidget*)> AAnswer) {
    FAnswers.push_back(std::move(AAnswer));
}

// Only the topmost modal is handled on each tick, and one already marked is skipped until it
// hides.
void TModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property(kAnswered).toBool())
        return;
    modal->setProperty(kAnswered, true);
    // The filter clears the mark on Hide, so the same dialog shown again is answered afresh.
    modal->installEventFilter(this);
    TSeen seen;
    seen.Title = modal->windowTitle();
    seen.Width = modal->width();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.Text = box->text();
        seen.Icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.Buttons << button->text();
    } else if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
        seen.Text = dialog->labelText();
        seen.Value = dialog->textValue();
        seen.Input = true;
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen.Text = files->selectedFiles().value(0);
        for (const QLabel* label : files->findChildren<QLabel*>())
            seen.Labels << label->text();
        for (const QAbstractButton* button : files->findChildren<QAbstractButton*>())
            seen.Buttons << button->text();
    }
    // With no queued answer the modal is still recorded, flagged as not expected, and dismissed so
    // that its event loop ends.
    if (FAnswers.empty()) {
        seen.Expected = false;
        FSeen.push_back(seen);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    FSeen.push_back(seen);
    // Each answer is consumed by whatever modal comes next, even one of a type the answer ignores.
    // For example, a Button answer that meets an input dialog does nothing and is gone.
    std::function<void(QWidget*)> answer = std::move(FAnswers.front());
    FAnswers.pop_front();
    answer(modal);
}

bool TModalAnswerer::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::Hide)
        AWatched->setProperty(kAnswered, false);
    // Returning false lets the Hide event still reach the widget.
    return false;
}

// Handles http and https always and file only on request, routing these URLs to this object's Open
// slot; the destructor unsets the same schemes.
TUrlRecorder::TUrlRecorder(bool AOpensFiles) : FSchemes{"http", "https"} {
    if (AOpensFiles)
        FSchemes << "file";
    for (const QString& scheme : FSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "Open");
}

TUrlRecorder::~TUrlRecorder() {
    for (const QString& scheme : FSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

// Selects full rows whose column 2 cell is one of ASites. The first selected cell becomes current
// without changing the selection; when nothing matches, the selection is cleared and the current
// index is invalid.
void SelectSites(TReportList& AList, const QStringList& ASites) {
    QItemSelection selection;
    for (int row = 0; row < AList.Model().RowCount(); ++row)
        if (ASites.contains(AList.Model().Cell(row, 2)))
            selection.select(AList.Model().index(row, 0),
                             AList.Model().index(row, AList.Model().columnCount() - 1));
    AList.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    AList.selectionModel()->setCurrentIndex(selection.indexes().value(0),
                                            QItemSelectionModel::NoUpdate);
}

} // namespace vesk::test

int main(int argc, char** argv) {
    // The windows are tested without a display, on a screen of 1600 x 1000 pixels as a
    // webmaster's desktop has (the platform's own is 800 x 600).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder lives until main returns, so screens.json still exists while the platform reads
    // it.
    const QTemporaryDir platform;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile screens(platform.filePath(QStringLiteral("screens.json")));
        const QByteArray desktop = R"({"screens": [{"name": "desktop", "x": 0, "y": 0,
            "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        // If the file cannot be written, the plain offscreen platform is kept.
        if (screens.open(QIODevice::WriteOnly) && screens.write(desktop) == desktop.size()) {
            screens.close();
            qputenv("QT_QPA_PLATFORM",
                    "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
        }
    }
    QApplication app(argc, argv);
    vesk::InstallEventLoopHandOver();
    int failed = 0;
    for (const vesk::test::TGuiTestFactory& factory : vesk::test::Tests()) {
        std::unique_ptr<QObject> test = factory();
        // A test class counts once however many of its slots fail, so the exit code is the number
        // of failing classes.
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    vesk::RemoveEventLoopHandOver();
    return failed;
}
