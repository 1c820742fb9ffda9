// Several observers of one board, each seeing every event in the order the
// board reports them: the register trace and a run's recorder at once, say.
// The board itself keeps a single observer pointer.
#pragma once

#include <vector>

#include "sim/board.h"

namespace orvo::sim {

class BoardObservers : public BoardObserver {
public:
    void Add(BoardObserver* observer) { observers_.push_back(observer); }
    bool Empty() const { return observers_.empty(); }

    void Access(const RegisterAccess& access, uint64_t tick) override {
        for (BoardObserver* o : observers_) o->Access(access, tick);
    }
    void EngineStarted(const EngineOp& op, uint64_t tick, uint64_t finishes) override {
        for (BoardObserver* o : observers_) o->EngineStarted(op, tick, finishes);
    }
    void EngineFinished(uint64_t tick) override {
        for (BoardObserver* o : observers_) o->EngineFinished(tick);
    }
    void RetraceBegan(uint64_t tick) override {
        for (BoardObserver* o : observers_) o->RetraceBegan(tick);
    }
    void RetraceEnded(uint64_t tick) override {
        for (BoardObserver* o : observers_) o->RetraceEnded(tick);
    }
    void DisplayStartTaken(uint32_t start, uint64_t tick) override {
        for (BoardObserver* o : observers_) o->DisplayStartTaken(start, tick);
    }

private:
    std::vector<BoardObserver*> observers_;
};

}  // namespace orvo::sim
