#pragma once
// The update window: which version is being installed, what is happening, how far the download
// is and how long the update has taken. The update check writes it through TUpdateView; the
// window itself only counts the elapsed time and asks before the user closes it.

#include "core/ui/UpdateView.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;

namespace vesk {

class TFrmUpdate : public QWidget, public TUpdateView {
    Q_OBJECT
public:
    // Created hidden; a window of its own (closing it only hides it).
    explicit TFrmUpdate(QWidget* Parent = nullptr);
    ~TFrmUpdate() override;

    // The window it is centred on when shown (the main window); not owned.
    void SetMainForm(QWidget* Value) { FMainForm = Value; }
    // Seconds since the window was last shown.
    std::uint32_t Time() const { return FTime; }

    // TUpdateView
    void SetVersion(const std::string& Text) override;
    void SetInfo(const std::string& Text) override;
    void SetProgress(int Percent) override;
    void Repaint() override { repaint(); }
    void ShowView() override;
    void CloseView() override;
    bool Ask(const TUpdateMessage& Message) override;
    void SetOnStop(std::function<void()> Handler) override { FOnStop = std::move(Handler); }

    QLabel* lbl1;
    QLabel* lbl2;
    QGroupBox* rzgrpbx1;
    QLabel* lbl4;
    QProgressBar* rzprgrstsProgress;
    QLabel* lbl7;
    QLabel* lblVersion;
    QLabel* lbl8;
    QLabel* lblInfo;
    QLabel* lbl5;
    QLabel* lbl6;
    QWidget* rzpnl_Bottom;
    QLabel* rzvrsnfsts2;
    QTimer* tmr1;

public slots:
    // One second more of elapsed time.
    void tmr1Timer();

protected:
    void showEvent(QShowEvent* Event) override;   // FormShow
    void closeEvent(QCloseEvent* Event) override; // FormCloseQuery

private:
    void ShowElapsedTime();

    std::uint32_t FTime = 0;
    // Off once the update check closed the window itself: its own closing never asks.
    bool FConfirmClose = true;
    std::function<void()> FOnStop;
    QPointer<QWidget> FMainForm;
};

} // namespace vesk
