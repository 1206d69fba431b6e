#include "gui/QtTranslation.h"

#include "core/pool/Logger_Unt.h"

#include <QCoreApplication>
#include <QDir>

namespace vesk {
namespace {

// qtbase holds every text of the widgets the window uses (Qt Charts has none of its own).
const QString kCatalog = QStringLiteral("qtbase_zh_CN");

} // namespace

TQtTranslation::TQtTranslation(const QString& AFolder) {
    FLoaded =
        FTranslator.load(kCatalog, AFolder) && QCoreApplication::installTranslator(&FTranslator);
    if (!FLoaded)
        WriteLog("未能加载Qt的中文翻译" +
                     QDir(AFolder).filePath(kCatalog + QStringLiteral(".qm")).toStdString() +
                     "（安装qt6-translations-l10n），文件对话框和标准按钮将显示英文",
                 "Gui", 1);
}

TQtTranslation::~TQtTranslation() {
    if (FLoaded)
        QCoreApplication::removeTranslator(&FTranslator);
}

} // namespace vesk
