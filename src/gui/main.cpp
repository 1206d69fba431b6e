// Vesk: the desktop program. A start finishes a downloaded update, hands over to a running
// instance, or opens the main window, in that order. The decision rests on the executable's own
// file name; the one argument read is --tray, with which the window starts hidden in the tray
// (minimised where there is none), as a start at login asks.
#include "core/app/BuildSettings.h"
#include "core/app/Helpers.h"
#include "core/app/ProgramFolder.h"
#include "core/app/StartupMode.h"
#include "core/pool/Base_Thread.h"
#include "core/pool/Logger_Unt.h"
#include "core/store/UserFolder.h"
#include "core/update/UCheckUpdateThread.h"
#include "gui/Autostart.h"
#include "gui/HandOver.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramIcon.h"
#include "gui/QtTranslation.h"
#include "gui/SingleInstance.h"
#include "gui/UFrmUpdate.h"
#include "gui/UMain.h"

#include <QApplication>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The folder in use, made on an installed program's first start, with the log kept in it; a
// folder that cannot be named or made is said in a box.
std::optional<vesk::TProgramFolder> OpenProgramFolder() {
    try {
        const vesk::TProgramFolder folder = vesk::CurrentProgramFolder();
        if (folder.Packaged)
            vesk::MakeUserProgramFolder(folder.Dir, vesk::ShippedDataFolder(vesk::GetExePath()),
                                        {});
        vesk::SetLogFolder(folder.Dir + "log/");
        return folder;
    } catch (const std::runtime_error& e) {
        vesk::ShowErrorBox(nullptr, vesk::CoreText(e.what()));
        return std::nullopt;
    }
}

} // namespace

int main(int argc, char** argv) {
    vesk::KeepFreedMemoryForReuse();
    const bool intoTray = std::any_of(argv + 1, argv + argc, [](const char* AArgument) {
        return std::strcmp(AArgument, vesk::kTrayFlag) == 0;
    });
    // Qt does not read the command line: it gets the program name alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(vesk::ApplicationTitle());
    // The desktop entry's name, so a Wayland session matches the window to its menu entry.
    QApplication::setDesktopFileName(QStringLiteral("com.tolmi.Vesk"));
    QApplication::setWindowIcon(vesk::ProgramIcon());
    const vesk::TQtTranslation qtTexts;

    const std::string exe = vesk::GetExeFileName();
    const vesk::TStartupMode mode = vesk::GetStartupMode(exe);
    if (mode == vesk::TStartupMode::smFinishUpdate) {
        vesk::FinishUpdate(exe, [](const vesk::TUpdateMessage& Message) {
            vesk::ShowUpdateMessage(nullptr, Message);
        });
        return 0;
    }
    const std::optional<vesk::TProgramFolder> folder = OpenProgramFolder();
    if (!folder)
        return 1;
    const QString folderText = QString::fromStdString(folder->Dir);
    if (mode == vesk::TStartupMode::smHandOver) {
        if (const std::optional<QString> running =
                vesk::ActivateRunningInstance(vesk::ApplicationTitle()))
            vesk::ShowRunningFolder(*running, folderText);
        return 0;
    }

    vesk::InstallEventLoopHandOver();
    vesk::TBaseThread::SetShowException(
        [](const std::string& Message) { vesk::ShowErrorBox(nullptr, vesk::CoreText(Message)); });
    int result = 0;
    {
        // The update window outlives the main window, whose update check may still use it.
        std::unique_ptr<vesk::TFrmUpdate> frmUpdate;
        vesk::TFrmMain window(folder->Dir, vesk::UpdateAddress(*folder), vesk::UpdatePublicKey());
        frmUpdate = std::make_unique<vesk::TFrmUpdate>();
        frmUpdate->SetMainForm(&window);
        window.SetUpdateView(frmUpdate.get());
        vesk::TInstanceServer server(vesk::ApplicationTitle(), window, folderText);
        // The tray keeps the program while no window shows; it ends when the window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&window, &vesk::TFrmMain::Closed, &app, &QApplication::quit);
        if (intoTray)
            window.StartInTray();
        else
            window.show();
        result = QApplication::exec();
    }
    vesk::RemoveEventLoopHandOver();
    return result;
}
