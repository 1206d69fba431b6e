#pragma once
// 竞争对手 of a keyword on one engine: the hosts of the first results of its latest reading
// beside those of the previous day it was read, one line per host with its place now and
// before and how it moved (↑n, ↓n, 新 for a newcomer, 出 for one that left); the site's own
// hosts are marked 本站.

#include <QDialog>

#include <string>

class QLabel;
class QTreeWidget;

namespace vesk {

class TPositionStore;
struct TKeyword;

class TCompetitorsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCompetitorsDialog(QWidget* Parent);

    // Fills the list from AStore's rows of AKeyword on AEngine and shows it. False, and the user
    // told why, when no row read the top hosts. Raises EDatabaseError when the store cannot be
    // read.
    bool Show(TPositionStore& AStore, const TKeyword& AKeyword, const std::string& AEngine);

    // The days compared.
    QLabel* lblDays;
    // Host, place now, place before, moved, and "本站" for the site's own.
    QTreeWidget* lvHosts;
};

} // namespace vesk
