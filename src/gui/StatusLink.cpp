/*
 * Opens addresses in the desktop's browser and gives a label a click signal.
 */
#include "gui/StatusLink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace vesk {

void OpenUrl(const QString& Url) {
    QDesktopServices::openUrl(QUrl::fromUserInput(Url));
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    // A release outside the label after a press inside it is no click.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        emit clicked();
}

} // namespace vesk
