#pragma once
// 设置…: the pacing of each service host (the host elements of config.xml) and the proxies of
// proxies.txt, edited without opening the files. Each value is checked as typed, as the loader
// checks it; OK stays disabled while one is refused, with the reason beside it.

#include "core/engine/Config.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vesk {

class TSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // AConfigFile, AProxyFile: the files read here and written by Save. Raises the loader's
    // error when config.xml's hosts do not load.
    TSettingsDialog(std::string AConfigFile, std::string AProxyFile, QWidget* Parent);

    // Shows the dialog until its edits are saved or it is cancelled; a file that could not be
    // written is named, and the dialog comes back as it was left. True when saved.
    static bool Edit(std::string AConfigFile, std::string AProxyFile, QWidget* Parent);

    // One row per host element, in file order: 主机, 间隔, 随机延迟, 重试次数, 冷却.
    QTableWidget* tblHosts;
    QPushButton* btnAddHost;
    QPushButton* btnRemoveHost;
    // proxies.txt as it is kept: one address a line.
    QPlainTextEdit* memProxies;
    // Why OK is disabled; empty while everything is accepted.
    QLabel* lblProblem;
    QPushButton* btnOk;

private:
    // Writes both files, each in one step; raises the error of the one that could not be
    // written, the other then already holding its new content.
    void Save() const;

    // The reason the values as typed are refused, or an empty text.
    QString Problem() const;
    // The host settings of the table; raises std::invalid_argument for a row that is refused.
    std::vector<THostEdit> Hosts() const;
    void Check();

    std::string FConfigFile;
    std::string FProxyFile;
    // proxies.txt as read, so that a file left alone is not rewritten (nor made).
    QString FProxyText;
};

} // namespace vesk
