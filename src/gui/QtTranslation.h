#pragma once
// Qt's own texts in the window's language: file dialogs ("查看：", "文件名："), standard
// buttons and the context menus of text fields come from Qt, in English unless its Chinese
// translation is loaded. The window speaks Chinese whatever the system's locale says.

#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace vesk {

// Loads Qt's Chinese translation (Debian's qt6-translations-l10n) from AFolder into the
// application while it exists. Without it the program works all the same, with Qt's texts in
// English; the daily log says which file was missing.
class TQtTranslation {
public:
    explicit TQtTranslation(
        const QString& AFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    ~TQtTranslation();
    TQtTranslation(const TQtTranslation&) = delete;
    TQtTranslation& operator=(const TQtTranslation&) = delete;

    bool Loaded() const { return FLoaded; }

private:
    QTranslator FTranslator;
    bool FLoaded = false;
};

} // namespace vesk
