#pragma once
// A check box kept in memory, for tests of code that reads check boxes.

#include "core/ui/CheckBox.h"

namespace vesk::test {

class TMemoryCheckBox : public TCheckBox {
public:
    explicit TMemoryCheckBox(bool AChecked = true) : FChecked(AChecked) {}
    bool Checked() const override { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }

private:
    bool FChecked;
};

} // namespace vesk::test
