#pragma once
// An update window kept in memory, for tests of the update check. It records what the check
// wrote and asked, answers questions through OnAsk and stands in for the user closing it.

#include "core/ui/UpdateView.h"

#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

class TMemoryUpdateView : public TUpdateView {
public:
    void SetVersion(const std::string& Text) override { Version = Text; }
    void SetInfo(const std::string& Text) override;
    void SetProgress(int Percent) override;
    void Repaint() override { ++Repaints; }
    void ShowView() override;
    void CloseView() override;
    bool Ask(const TUpdateMessage& Message) override;
    void SetOnStop(std::function<void()> Handler) override { FOnStop = std::move(Handler); }

    // The user closes the window: asks kAskQuit; OK runs the stop handler and hides the window.
    void UserClose();
    bool HasStopHandler() const { return static_cast<bool>(FOnStop); }

    // Answers every question; no answer (Cancel or No) when empty.
    std::function<bool(const TUpdateMessage&)> OnAsk;
    // Called after each progress value is recorded.
    std::function<void(int Percent)> OnProgress;

    std::string Version = "版本信息";
    std::vector<std::string> Infos;     // every status text written, in order
    std::vector<int> Progress;          // every progress value written, in order
    std::vector<std::string> Questions; // the texts asked, in order
    bool Visible = false;
    int Shows = 0;
    int Closes = 0;
    int Repaints = 0;

private:
    std::function<void()> FOnStop;
};

} // namespace vesk::test
