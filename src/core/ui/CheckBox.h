#pragma once
// A check box as the core sees it: only whether it is ticked.

namespace vesk {

class TCheckBox {
public:
    virtual ~TCheckBox() = default;
    virtual bool Checked() const = 0;
};

} // namespace vesk
