/*
 * Finds the newest archived answer of a site's metric and shows it in a dialog. The request facts
 * appear in a label, and the decoded page appears as read-only plain text. Show runs the metric's
 * current definition over the page again, and MarkSpan highlights the span that reading returns.
 * The view is modeless and reused: Show refills the widgets and brings the window forward.
 */
#include "gui/AnswerView.h"

#include "core/archive/AnswerArchive.h"
#include "core/engine/Config.h"
#include "gui/MessageBoxes.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <string_view>

namespace vesk {

// The archive is flushed before it is listed. The last answer in List's order whose Definition
// equals AKey wins. An ID of 0 stands for none found, so only positive IDs count, and Get may
// still return nothing.
std::optional<TArchivedAnswer> LatestAnswer(TAnswerArchive& AArchive, const std::string& ASite,
                                            const std::string& AKey) {
    AArchive.Flush();
    std::int64_t latest = 0;
    for (const TArchivedAnswer& answer : AArchive.List(ASite, {}))
        if (answer.Definition == AKey)
            latest = answer.ID;
    return latest > 0 ? AArchive.Get(latest) : std::nullopt;
}

TAnswerView::TAnswerView(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgAnswer"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    lblFacts = new QLabel(this);
    lblFacts->setObjectName(QStringLiteral("lblFacts"));
    lblFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An address from a service is shown as it is, never as markup.
    lblFacts->setTextFormat(Qt::PlainText);
    txtAnswer = new QPlainTextEdit(this);
    txtAnswer->setObjectName(QStringLiteral("txtAnswer"));
    txtAnswer->setReadOnly(true);
    txtAnswer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(lblFacts);
    layout->addWidget(txtAnswer, 1);
}

void MarkSpan(QPlainTextEdit& AText, const std::string& APage, const TMatchSpan& ASpan) {
    QList<QTextEdit::ExtraSelection> marks;
    // An empty or inverted span leaves marks empty, and setExtraSelections then clears any earlier
    // highlight.
    if (ASpan.End > ASpan.Start) {
        // Byte offsets of the UTF-8 page become character positions of the shown text, where
        // a line break written CR LF (as DecodePage writes every one) is one character.
        const auto characters = [&](size_t AByte) {
            // Converts a byte offset into a character position. For example, with page bytes
            // "a\r\nb", the 'b' at byte 3 decodes to 3 characters, minus 1 CR LF pair, which gives
            // position 2. A two-byte "é" counts as one character. AByte must fall on a UTF-8
            // character boundary within APage.
            const std::string_view before(APage.data(), AByte);
            qsizetype breaks = 0;
            // Each match skips past both bytes of the pair, so "\r\n\r\n" counts as 2 breaks.
            for (size_t at = before.find("\r\n"); at != std::string_view::npos;
                 at = before.find("\r\n", at + 2))
                ++breaks;
            return static_cast<int>(
                QString::fromUtf8(before.data(), static_cast<qsizetype>(AByte)).size() - breaks);
        };
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(AText.document());
        mark.cursor.setPosition(characters(ASpan.Start));
        mark.cursor.setPosition(characters(ASpan.End), QTextCursor::KeepAnchor);
        mark.format.setBackground(QColor(255, 230, 120));
        marks << mark;
        // A second cursor at the start, separate from the highlight, moves the view so the mark's
        // beginning scrolls into sight without selecting text.
        QTextCursor at(AText.document());
        at.setPosition(characters(ASpan.Start));
        AText.setTextCursor(at);
        AText.ensureCursorVisible();
    }
    AText.setExtraSelections(marks);
}

QString AnswerFacts(const TArchivedAnswer& AAnswer, const QString& AOutcome) {
    return QStringList{QStringLiteral("地址：") + QString::fromStdString(AAnswer.Url),
                       QStringLiteral("最终地址：") + QString::fromStdString(AAnswer.FinalUrl),
                       QStringLiteral("状态：%1").arg(AAnswer.Status),
                       QStringLiteral("时间：") +
                           QDateTime::fromMSecsSinceEpoch(AAnswer.Time.time_since_epoch().count())
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       QStringLiteral("结果：") + AOutcome}
        .join(QLatin1Char('\n'));
}

void TAnswerView::Show(const std::string& ASite, const std::string& AKey,
                       const TArchivedAnswer& AAnswer, TConfig& AConfig) {
    // The page is decoded once, and the same string is used both for display and for MarkSpan's
    // byte offsets, so the offsets line up with the shown text.
    const std::string page = DecodePage(AAnswer.Body, AAnswer.ContentType);
    // The part the definition reads, as it reads now: the block page's mark or the figure.
    TMatchSpan mark;
    // With no definition for AKey, or an expression that throws, mark stays default-constructed
    // and nothing is highlighted.
    if (const TConfigParam* definition = AConfig.GetItem(AConfig.IndexOf(AKey))) {
        try {
            // The definition is read as it is now, so the highlight can differ from what produced
            // the archived outcome.
            mark = CompileExpressions(definition->Ex(), definition->Block(), definition->Zero())
                       .Read(page, AAnswer.FinalUrl)
                       .Mark();
        } catch (const std::exception&) {
            // A faulty expression highlights nothing; the page is still shown.
        }
    }
    // The archived Outcome picks the text: "failed" shows the reason, "read" shows the figure, and
    // any other value shows the no-figure zero.
    const QString outcome =
        AAnswer.Outcome == "failed" ? QStringLiteral("失败：") + CoreText(AAnswer.Reason)
        : AAnswer.Outcome == "read" ? QStringLiteral("读到 %1").arg(AAnswer.Figure)
                                    : QStringLiteral("页面上没有数字：0");
    setWindowTitle(QString::fromStdString(ASite + " · " + AKey));
    lblFacts->setText(AnswerFacts(AAnswer, outcome));
    txtAnswer->setPlainText(QString::fromStdString(page));
    MarkSpan(*txtAnswer, page, mark);
    // Shown modeless, then raised and activated so that an already open view comes to the front.
    show();
    raise();
    activateWindow();
}

} // namespace vesk
