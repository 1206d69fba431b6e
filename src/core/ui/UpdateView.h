#pragma once
// The update window as the update check sees it, and the modal messages of the self-update.
// Every call comes on the main thread.

#include <cstdint>
#include <functional>
#include <string>

namespace vesk {

// The title of every message of the self-update.
inline constexpr const char* kUpdateTitle = "升级程序";

enum class TMsgIcon { miInformation, miQuestion, miWarning };
enum class TMsgButtons { mbOK, mbOKCancel, mbYesNo };

// A modal message box titled kUpdateTitle.
struct TUpdateMessage {
    const char* Text;
    TMsgIcon Icon;
    TMsgButtons Buttons;
};

// After a failed download.
inline constexpr TUpdateMessage kAskRetry{"升级失败！是否重启程序重新更新？", TMsgIcon::miQuestion,
                                          TMsgButtons::mbYesNo};
// After a complete, verified download.
inline constexpr TUpdateMessage kAskRestart{"升级完成！程序将重新启动！", TMsgIcon::miInformation,
                                            TMsgButtons::mbOKCancel};
// When the user closes the update window.
inline constexpr TUpdateMessage kAskQuit{"确定退出更新程序吗？", TMsgIcon::miWarning,
                                         TMsgButtons::mbOKCancel};
// When the downloaded version cannot replace the program.
inline constexpr TUpdateMessage kOverwriteFailed{"覆盖失败！", TMsgIcon::miInformation,
                                                 TMsgButtons::mbOK};

// The update window's elapsed-time text: "59秒", "1分钟0秒", "2分钟5秒".
inline std::string ElapsedTimeText(std::uint32_t Seconds) {
    if (Seconds < 60)
        return std::to_string(Seconds) + "秒";
    return std::to_string(Seconds / 60) + "分钟" + std::to_string(Seconds % 60) + "秒";
}

class TUpdateView {
public:
    virtual ~TUpdateView() = default;

    // The offered version and the status line.
    virtual void SetVersion(const std::string& Text) = 0;
    virtual void SetInfo(const std::string& Text) = 0;
    // The progress bar, 0 … 100.
    virtual void SetProgress(int Percent) = 0;
    // Paints the window now, not when the event loop next gets to it.
    virtual void Repaint() = 0;
    // Shows the window (not modal) and starts counting the elapsed time from 0.
    virtual void ShowView() = 0;
    // Stops the elapsed time and closes the window without the close confirmation.
    virtual void CloseView() = 0;
    // Shows Message as a modal box; true for OK or Yes.
    virtual bool Ask(const TUpdateMessage& Message) = 0;
    // What the window runs when the user confirms closing it (kAskQuit): the update check sets
    // it to stop itself while it runs, and empties it before it ends.
    virtual void SetOnStop(std::function<void()> Handler) = 0;
};

} // namespace vesk
