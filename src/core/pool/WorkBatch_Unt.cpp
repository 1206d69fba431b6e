#include "core/pool/WorkBatch_Unt.h"

namespace vesk {

void THistoryLog::Info(int iCount) {
    FInAllCount.store(iCount);
    FFinishCount.store(0);
    FSucceedCount.store(0);
    FErrorCount.store(0);
    FProgress.store(0);
    FIgnoreCount.store(0);
}

void THistoryLog::IncInAllCount(int ACount) {
    FInAllCount.fetch_add(ACount);
}

void THistoryLog::WriteHistoryLog(bool bSucceed, const std::string& /*sInfo*/) {
    FFinishCount.fetch_add(1);
    if (bSucceed)
        FSucceedCount.fetch_add(1);
    else
        FErrorCount.fetch_add(1);
    CalcProgress();
}

void THistoryLog::AbandonLeaving(const std::string& /*sInfo*/) {
    std::lock_guard lock(FLock);
    FIgnoreCount.store(FInAllCount.load() - FFinishCount.load());
}

void THistoryLog::RestoreProgress(int AErrorCount, int ASucceedCount, int AIgnoreCount,
                                  int AInAllCount) {
    FErrorCount.store(AErrorCount);
    FSucceedCount.store(ASucceedCount);
    FFinishCount.store(FErrorCount.load() + FSucceedCount.load());
    FIgnoreCount.store(AIgnoreCount);
    FInAllCount.store(AInAllCount);
    CalcProgress();
}

void THistoryLog::ResetInAllCount(int AInAllCount) {
    FInAllCount.store(AInAllCount);
    CalcProgress();
}

void THistoryLog::CalcProgress() {
    std::lock_guard lock(FLock);
    const int all = FInAllCount.load();
    if (all == 0) {
        FProgress.store(0);
        return;
    }
    const int progress = (FFinishCount.load() + FIgnoreCount.load()) * 100 / all;
    FProgress.store(progress == 0 ? 1 : progress);
}

TWorkBatch::TWorkBatch() : FWorkBatchItemClass([] { return std::make_unique<TWorkBatchItem>(); }) {}

TWorkBatchItem* TWorkBatch::Add() {
    auto lock = Locked();
    FList.push_back(FWorkBatchItemClass());
    return FList.back().get();
}

int TWorkBatch::BuildBatchID() {
    auto lock = Locked();
    return static_cast<int>(FList.size());
}

int TWorkBatch::Indexof(int ABatchID) {
    auto lock = Locked();
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->BatchID() == ABatchID)
            return static_cast<int>(i);
    return -1;
}

TWorkBatchItem* TWorkBatch::GetBatchItem(int Index) {
    auto lock = Locked();
    CheckIndex(Index);
    return FList[Index].get();
}

void TWorkBatch::Delete(int index) {
    auto lock = Locked();
    if (index < 0 || index >= static_cast<int>(FList.size()))
        return;
    FList.erase(FList.begin() + index);
}

} // namespace vesk
