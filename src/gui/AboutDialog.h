#pragma once
// 关于/帮助 (F1): the version, the program folder in use and a short guide to the window, all
// held in the program itself, so it reads the same without a network or a readable README.

#include <QDialog>

class QPushButton;
class QTextBrowser;

namespace vesk {

// The version of the running program, as the status bar shows it.
QString ProgramVersion();

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    // AProgramDir: the folder whose config.xml, WebSite.xml and database the window uses.
    TAboutDialog(const QString& AProgramDir, QWidget* Parent);

    // The version, the folder and the guide, selectable for copying.
    QTextBrowser* txtAbout;
    QPushButton* btnClose;
};

} // namespace vesk
