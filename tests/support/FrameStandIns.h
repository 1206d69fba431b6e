#pragma once
// The window's parts that the data controller draws into and asks through, kept in memory, and
// the controller made over them: for the tests of the controller and of what sits on it.

#include "core/frame/VeskFrame.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"
#include "support/MemoryDialogs.h"

#include <memory>
#include <string>

namespace vesk::test {

struct TFrameStandIns {
    // A controller over these parts and AData (the history's query, or a store), on the
    // program folder ADir.
    template <typename TData>
    std::unique_ptr<TVeskFrame> Frame(TData& AData, const std::string& ADir) {
        return std::make_unique<TVeskFrame>(RecordView, AData, SearchView, Baidu, Google, PR, Alexa,
                                            Sogou, Chart, Dialogs, ADir);
    }

    TMemoryListView RecordView;
    TMemoryListView SearchView;
    TMemoryCheckBox Baidu, Google, PR, Alexa, Sogou;
    TMemoryChartView Chart;
    TMemoryDialogs Dialogs;
};

} // namespace vesk::test
