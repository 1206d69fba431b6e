#include "gui/AnswerView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace vesk {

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
    if (ASpan.End > ASpan.Start) {
        // Byte offsets of the UTF-8 page become character positions of the shown text.
        const auto characters = [&](size_t AByte) {
            return static_cast<int>(
                QString::fromUtf8(APage.data(), static_cast<qsizetype>(AByte)).size());
        };
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(AText.document());
        mark.cursor.setPosition(characters(ASpan.Start));
        mark.cursor.setPosition(characters(ASpan.End), QTextCursor::KeepAnchor);
        mark.format.setBackground(QColor(255, 230, 120));
        marks << mark;
        QTextCursor at(AText.document());
        at.setPosition(characters(ASpan.Start));
        AText.setTextCursor(at);
        AText.ensureCursorVisible();
    }
    AText.setExtraSelections(marks);
}

void TAnswerView::Show(const QString& ATitle, const QStringList& AFacts, const std::string& APage,
                       const TMatchSpan& AMark) {
    setWindowTitle(ATitle);
    lblFacts->setText(AFacts.join(QLatin1Char('\n')));
    txtAnswer->setPlainText(QString::fromStdString(APage));
    MarkSpan(*txtAnswer, APage, AMark);
    show();
    raise();
    activateWindow();
}

} // namespace vesk
