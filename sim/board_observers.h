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
    void Remove(BoardObserver* observer) { std::erase(observers_, observer); }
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

// One observer among several for as long as it lives: the board goes on
// being reached (surfaces given back, a mode restored) after an observer
// made for part of a run has gone.
class ScopedObserver {
public:
    ScopedObserver(BoardObservers& observers, BoardObserver& observer) : observers_(observers), observer_(observer) {
        observers_.Add(&observer_);
    }
    ~ScopedObserver() { observers_.Remove(&observer_); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    BoardObservers& observers_;
    BoardObserver& observer_;
};

}  // namespace orvo::sim
