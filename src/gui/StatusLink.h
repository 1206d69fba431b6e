#pragma once
// A status-bar field that reads like a link: hand cursor, and a click signal. The links of the
// window open in the desktop's browser.

#include <QLabel>

namespace vesk {

// Opens a web address in the desktop's browser. The desktop needs a scheme to pick a browser; an
// address without one is taken as the user would type it ("www.example.com" is a web address).
void OpenUrl(const QString& Url);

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
