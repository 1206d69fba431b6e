#pragma once
// A status-bar field that reads like a link: hand cursor, and a click signal.

#include <QLabel>

namespace vesk {

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

} // namespace vesk
