#pragma once
// An archived answer of a service as plain text (nothing in it runs), with the facts of its
// request above it and, when the definition finds it, the figure or the block page's mark
// highlighted and scrolled into view.

#include "core/engine/ArchivedAnswer.h"
#include "core/engine/PageMatch.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace vesk {

class TAnswerArchive;
class TConfig;

// The latest archived answer of the site's metric AKey, or nothing.
std::optional<TArchivedAnswer> LatestAnswer(TAnswerArchive& AArchive, const std::string& ASite,
                                            const std::string& AKey);

// Highlights ASpan (bytes of APage, the UTF-8 text AText shows) and scrolls it into view; an
// empty span clears the highlight.
void MarkSpan(QPlainTextEdit& AText, const std::string& APage, const TMatchSpan& ASpan);

// The facts of AAnswer's request, one a line (地址, 最终地址, 状态, 时间), and 结果: AOutcome.
QString AnswerFacts(const TArchivedAnswer& AAnswer, const QString& AOutcome);

class TAnswerView : public QDialog {
    Q_OBJECT
public:
    explicit TAnswerView(QWidget* Parent);

    // AAnswer of the site's metric AKey, decoded, below the facts of its request and its
    // outcome; the part that the metric's definition in AConfig reads now is highlighted.
    void Show(const std::string& ASite, const std::string& AKey, const TArchivedAnswer& AAnswer,
              TConfig& AConfig);

    QLabel* lblFacts;
    QPlainTextEdit* txtAnswer;
};

} // namespace vesk
