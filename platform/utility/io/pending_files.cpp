#include "utility/io/pending_files.hh"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

namespace utility::io {

namespace {

// A claimed slot's path is being copied; a creating one names a file that
// may exist at any moment.
enum State : int { free_slot, claimed, creating, pending };

// A fixed table, so that a signal handler can walk it without locks or
// allocation. Far more slots than files are written at once; a writer
// waits for one should all be taken.
struct Slot {
  std::atomic<int> state{free_slot};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int slot_count = 256;
Slot slots[slot_count];
std::atomic<bool> ending{false};

// A creation that takes longer (or one on the handler's own thread, stopped
// in it) is not waited for: its file is removed should it exist already.
constexpr int creation_wait_steps = 100;

void wait_a_millisecond() {
  const timespec step{0, 1000000};
  ::nanosleep(&step, nullptr);
}

}  // namespace

PendingFile::PendingFile(const std::string& path) : slot_(-1) {
  // A path that does not fit cannot be opened either.
  if (path.size() >= PATH_MAX) return;
  while (slot_ < 0) {
    for (int k = 0; k < slot_count && slot_ < 0; ++k) {
      int expected = free_slot;
      if (slots[k].state.compare_exchange_strong(expected, claimed)) slot_ = k;
    }
    if (slot_ < 0) std::this_thread::yield();
  }
  std::memcpy(slots[slot_].path, path.c_str(), path.size() + 1);
  slots[slot_].state.store(creating);
  // Seen after the slot was claimed: the removal either waits for this
  // creation or has begun before it, and then the process is ending.
  if (ending.load()) {
    for (;;) ::pause();
  }
}

void PendingFile::created() {
  if (slot_ >= 0) slots[slot_].state.store(pending);
}

PendingFile::~PendingFile() {
  if (slot_ >= 0) slots[slot_].state.store(free_slot);
}

void remove_pending_files() noexcept {
  ending.store(true);
  for (Slot& slot : slots) {
    for (int step = 0; step < creation_wait_steps && slot.state.load() == creating; ++step) wait_a_millisecond();
    const int state = slot.state.load();
    if (state == creating || state == pending) ::unlink(slot.path);
  }
}

}  // namespace utility::io
