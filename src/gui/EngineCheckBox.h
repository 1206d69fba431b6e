#pragma once
// A check box of the top bar that the query engine reads when a run starts.

#include "core/ui/CheckBox.h"

#include <QCheckBox>

namespace vesk {

class TEngineCheckBox : public QCheckBox, public TCheckBox {
public:
    using QCheckBox::QCheckBox;

    bool Checked() const override { return isChecked(); }
};

} // namespace vesk
