// Vesk: the desktop program. A start finishes a downloaded update, hands over to a running
// instance, or opens the main window, in that order. No command-line argument is read: the
// decision rests on the executable's own file name.
#include "core/app/BuildSettings.h"
#include "core/app/Helpers.h"
#include "core/app/StartupMode.h"
#include "core/pool/Base_Thread.h"
#include "gui/HandOver.h"
#include "gui/MessageBoxes.h"
#include "gui/QtTranslation.h"
#include "gui/SingleInstance.h"
#include "gui/UFrmUpdate.h"
#include "gui/UMain.h"

#include <QApplication>
#include <memory>
#include <optional>

int main(int, char** argv) {
    vesk::KeepFreedMemoryForReuse();
    // Not even Qt reads the command line: it gets the program name alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(vesk::ApplicationTitle());
    const vesk::TQtTranslation qtTexts;

    const std::string exe = vesk::GetExeFileName();
    switch (vesk::GetStartupMode(exe)) {
    case vesk::TStartupMode::smFinishUpdate:
        vesk::FinishUpdate(exe, [](const vesk::TUpdateMessage& Message) {
            vesk::ShowUpdateMessage(nullptr, Message);
        });
        return 0;
    case vesk::TStartupMode::smHandOver:
        if (const std::optional<QString> running =
                vesk::ActivateRunningInstance(vesk::ApplicationTitle()))
            vesk::ShowRunningFolder(*running, QString::fromStdString(vesk::GetExePath()));
        return 0;
    case vesk::TStartupMode::smNormal:
        break;
    }

    vesk::InstallEventLoopHandOver();
    vesk::TBaseThread::SetShowException(
        [](const std::string& Message) { vesk::ShowErrorBox(nullptr, vesk::CoreText(Message)); });
    int result = 0;
    {
        // The update window outlives the main window, whose update check may still use it.
        std::unique_ptr<vesk::TFrmUpdate> frmUpdate;
        vesk::TFrmMain window(vesk::GetExePath(), vesk::UpdateBaseUrl(), vesk::UpdatePublicKey());
        frmUpdate = std::make_unique<vesk::TFrmUpdate>();
        frmUpdate->SetMainForm(&window);
        window.SetUpdateView(frmUpdate.get());
        vesk::TInstanceServer server(vesk::ApplicationTitle(), window,
                                     QString::fromStdString(vesk::GetExePath()));
        window.show();
        result = QApplication::exec();
    }
    vesk::RemoveEventLoopHandOver();
    return result;
}
