#pragma once
// An archived answer of a service as plain text (nothing in it runs), with the facts of its
// request above it and, when the definition finds it, the figure or the block page's mark
// highlighted and scrolled into view.

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace vesk {

class TAnswerView : public QDialog {
    Q_OBJECT
public:
    explicit TAnswerView(QWidget* Parent);

    // AFacts: one line each; AText: the decoded page; AMarkStart/AMarkEnd: the part to highlight
    // (in AText's characters), none when AMarkEnd is not after AMarkStart.
    void Show(const QString& ATitle, const QStringList& AFacts, const QString& AText,
              int AMarkStart, int AMarkEnd);

    QLabel* lblFacts;
    QPlainTextEdit* txtAnswer;
};

} // namespace vesk
