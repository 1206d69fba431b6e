#pragma once
// An archived answer of a service as plain text (nothing in it runs), with the facts of its
// request above it and, when the definition finds it, the figure or the block page's mark
// highlighted and scrolled into view.

#include "core/engine/PageMatch.h"

#include <QDialog>

#include <string>

class QLabel;
class QPlainTextEdit;

namespace vesk {

// Highlights ASpan (bytes of APage, the UTF-8 text AText shows) and scrolls it into view; an
// empty span clears the highlight.
void MarkSpan(QPlainTextEdit& AText, const std::string& APage, const TMatchSpan& ASpan);

class TAnswerView : public QDialog {
    Q_OBJECT
public:
    explicit TAnswerView(QWidget* Parent);

    // AFacts: one line each; APage: the decoded page; AMark: the part to highlight.
    void Show(const QString& ATitle, const QStringList& AFacts, const std::string& APage,
              const TMatchSpan& AMark);

    QLabel* lblFacts;
    QPlainTextEdit* txtAnswer;
};

} // namespace vesk
