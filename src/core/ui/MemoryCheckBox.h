#pragma once
// A check box kept in memory, for a front end without widgets (vesk-cli) and for tests.

#include "core/ui/CheckBox.h"

namespace vesk {

class TMemoryCheckBox : public TCheckBox {
public:
    explicit TMemoryCheckBox(bool AChecked = true) : FChecked(AChecked) {}
    bool Checked() const override { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }

private:
    bool FChecked;
};

} // namespace vesk
