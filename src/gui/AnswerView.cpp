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

void TAnswerView::Show(const QString& ATitle, const QStringList& AFacts, const QString& AText,
                       int AMarkStart, int AMarkEnd) {
    setWindowTitle(ATitle);
    lblFacts->setText(AFacts.join(QLatin1Char('\n')));
    txtAnswer->setPlainText(AText);
    QList<QTextEdit::ExtraSelection> marks;
    if (AMarkEnd > AMarkStart) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(txtAnswer->document());
        mark.cursor.setPosition(AMarkStart);
        mark.cursor.setPosition(AMarkEnd, QTextCursor::KeepAnchor);
        mark.format.setBackground(QColor(255, 230, 120));
        marks << mark;
        QTextCursor at(txtAnswer->document());
        at.setPosition(AMarkStart);
        txtAnswer->setTextCursor(at);
        txtAnswer->ensureCursorVisible();
    }
    txtAnswer->setExtraSelections(marks);
    show();
    raise();
    activateWindow();
}

} // namespace vesk
