/*
 * Manages an XDG autostart desktop entry. Its path comes from XDG_CONFIG_HOME, falling back to
 * ~/.config, and the file's existence alone means autostart is on. SetAutostart either removes the
 * file or writes a fresh entry. The Exec line quotes the program through ExecArgument and appends
 * the tray flag.
 */
#include "gui/Autostart.h"

#include "gui/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace vesk {

QString AutostartFile() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative value all fall back to the home directory.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/vesk.desktop");
}

bool AutostartEnabled() {
    return QFileInfo::exists(AutostartFile());
}

// Example: the path /opt/a$b%c\d first becomes /opt/a\$b%%c\\d. The replace step then doubles
// every backslash, giving "/opt/a\\$b%%c\\\\d".
QString ExecArgument(const QString& AProgram) {
    QString quoted;
    for (const QChar c : AProgram) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A field code starts with '%'; a literal one is doubled.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // The key's value is a string, in which a backslash is itself escaped.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void SetAutostart(bool AEnabled, const QString& AProgram) {
    const QString path = AutostartFile();
    if (!AEnabled) {
        // A missing file counts as already disabled, not as an error.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw std::runtime_error("不能删除登录时启动的文件 " + path.toStdString());
        return;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile file(path);
    const QByteArray entry =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Exec=%2 %3\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(ApplicationTitle(), ExecArgument(AProgram), QLatin1String(kTrayFlag))
            .toUtf8();
    // Short-circuits at the first failure: the directory cannot be made, the file cannot be
    // opened, the write is short, or the commit fails. Any of these throws with the path.
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(entry) != entry.size() || !file.commit())
        throw std::runtime_error("不能写入登录时启动的文件 " + path.toStdString() + "：" +
                                 file.errorString().toStdString());
}

} // namespace vesk
