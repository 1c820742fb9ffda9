// A backport from the CPU emulator's 2.1 release to the 2.0 library Debian
// ships. In 2.0 every guest store to memory that may hold translated code (to
// the library that is all memory: it keeps no record of what is clean) locks
// a "page collection" of the pages around it: it allocates a tree, walks the
// pages' translations, and frees it all again, which makes a store cost
// several times what it should. The collection keeps other threads from
// translating those pages meanwhile; an engine has one processor on one
// thread, and 2.1 made both functions do nothing (upstream commit 75d26b77).
//
// The library calls both through its procedure linkage table, so these
// definitions, which the program exports, take the library's place. They do
// nothing only where the library loaded is a 2.0 release; anywhere else they
// pass the call on to the library's own.
#include "emu/store_lock_backport.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <atomic>
#include <cstdint>

namespace orvo::emu {
namespace {

using LockFunction = void* (*)(void* uc, uint64_t start, uint64_t end);
using UnlockFunction = void (*)(void* collection);

constexpr char kLockName[] = "page_collection_lock_x86_64";
constexpr char kUnlockName[] = "page_collection_unlock_x86_64";

struct Library {
    LockFunction lock = nullptr;
    UnlockFunction unlock = nullptr;
    bool serve = false;  // the backport does the library's work
};

const Library& TheLibrary() {
    static const Library library = [] {
        Library l;
        l.lock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, kLockName));
        l.unlock = reinterpret_cast<UnlockFunction>(dlsym(RTLD_NEXT, kUnlockName));
        unsigned major = 0;
        unsigned minor = 0;
        uc_version(&major, &minor);
        l.serve = major == 2 && minor == 0;
        return l;
    }();
    return library;
}

std::atomic<bool> passToLibrary{false};
std::atomic<uint64_t> served{0};

bool Serve() { return TheLibrary().serve && !passToLibrary.load(std::memory_order_relaxed); }

}  // namespace

void PrepareStoreLockBackport() { TheLibrary(); }

bool StoreLockBackportServes() { return TheLibrary().serve; }

uint64_t StoreLocksServed() { return served.load(std::memory_order_relaxed); }

void PassStoreLocksToTheLibrary(bool pass) { passToLibrary.store(pass, std::memory_order_relaxed); }

}  // namespace orvo::emu

using orvo::emu::TheLibrary;

// A collection the backport locked is null; one the library locked goes back
// to the library. A store locks and unlocks within one call of the library,
// so the two never cross even when passing on is switched meanwhile.
extern "C" [[gnu::visibility("default")]] void* page_collection_lock_x86_64(void* uc, uint64_t start, uint64_t end) {
    if (orvo::emu::Serve()) {
        // A plain load and store: no locked instruction on every guest store.
        auto& served = orvo::emu::served;
        served.store(served.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return nullptr;
    }
    return TheLibrary().lock != nullptr ? TheLibrary().lock(uc, start, end) : nullptr;
}

extern "C" [[gnu::visibility("default")]] void page_collection_unlock_x86_64(void* collection) {
    if (collection == nullptr) return;
    if (TheLibrary().unlock != nullptr) TheLibrary().unlock(collection);
}
