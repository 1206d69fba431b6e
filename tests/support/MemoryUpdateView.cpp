/*
 * Keeps what the update check writes and asks in public fields, and on a simulated close runs the
 * stop handler only when the quit question is answered yes.
 */
#include "support/MemoryUpdateView.h"

namespace vesk::test {

void TMemoryUpdateView::SetInfo(const std::string& Text) {
    // Only consecutive duplicates are dropped: "a","a","b","a" is recorded as "a","b","a".
    if (Infos.empty() || Infos.back() != Text)
        Infos.push_back(Text);
}

void TMemoryUpdateView::SetProgress(int Percent) {
    Progress.push_back(Percent);
    if (OnProgress)
        OnProgress(Percent);
}

void TMemoryUpdateView::ShowView() {
    Visible = true;
    ++Shows;
}

void TMemoryUpdateView::CloseView() {
    Visible = false;
    ++Closes;
}

bool TMemoryUpdateView::Ask(const TUpdateMessage& Message) {
    Questions.emplace_back(Message.Text);
    // Without OnAsk the question is still recorded and answered false.
    return OnAsk && OnAsk(Message);
}

void TMemoryUpdateView::UserClose() {
    if (!Ask(kAskQuit))
        return;
    if (FOnStop)
        FOnStop();
    Visible = false;
}

} // namespace vesk::test
