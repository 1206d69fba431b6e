#include "gui/StatusLink.h"

#include <QMouseEvent>

namespace vesk {

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        emit clicked();
}

} // namespace vesk
