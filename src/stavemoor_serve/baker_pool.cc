/*
 * Keeps finished answers within a byte budget and lends bakers to drawings, both under their own
 * mutex. A lease takes a slot, then an idle baker or a newly opened one, and its destructor
 * returns both and wakes one waiter.
 */
#include "baker_pool.h"

namespace stavemoor::serve {

std::shared_ptr<const std::string> AnswerCache::get(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterator held in the index stays valid.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->second;
}

void AnswerCache::put(const std::string& key, std::shared_ptr<const std::string> body) {
  const std::size_t size = body->size() + key.size();
  const std::lock_guard lock(mutex_);
  // A body larger than the whole budget would evict everything else, and a key already present
  // keeps its first body.
  if (size > budget_ || index_.contains(key)) return;
  order_.emplace_front(key, std::move(body));
  index_.emplace(key, order_.begin());
  bytes_ += size;
  while (bytes_ > budget_) {
    const Entry& last = order_.back();
    bytes_ -= last.second->size() + last.first.size();
    // The index entry goes first, because its key is read from the list node that pop_back
    // destroys.
    index_.erase(last.first);
    order_.pop_back();
  }
}

Result<std::unique_ptr<BakerPool>> BakerPool::open(Opener opener, unsigned size) {
  std::unique_ptr<BakerPool> pool(new BakerPool(std::move(opener), size == 0 ? 1 : size));
  // All now: opening one reads the archives' directories, which the first
  // drawings should not wait for.
  for (unsigned i = 0; i < pool->free_slots_; ++i) {
    STAVEMOOR_ASSIGN_OR_RETURN(baker::Baker baker, pool->opener_());
    pool->idle_.push_back(std::make_unique<baker::Baker>(std::move(baker)));
  }
  return pool;
}

BakerPool::Lease::~Lease() {
  // A moved-from lease has no pool, so the slot is returned once.
  if (!pool_) return;
  if (spoiled_) baker_.reset();
  pool_->give_back(std::move(baker_));
}

void BakerPool::give_back(std::unique_ptr<baker::Baker> baker) {
  {
    const std::lock_guard lock(mutex_);
    if (baker) idle_.push_back(std::move(baker));
    ++free_slots_;
  }
  freed_.notify_one();
}

Result<BakerPool::Lease> BakerPool::lease() {
  std::unique_ptr<baker::Baker> baker;
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return free_slots_ > 0; });
    // The slot is claimed even when no idle baker is left; opening one then needs no lock.
    --free_slots_;
    if (!idle_.empty()) {
      baker = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!baker) {
    // Opened outside the lock: the other drawings go on meanwhile.
    auto opened = opener_();
    if (!opened) {
      // Without this the claimed slot would be lost, and a later lease could wait forever.
      give_back(nullptr);
      return std::unexpected(std::move(opened).error());
    }
    baker = std::make_unique<baker::Baker>(std::move(*opened));
  }
  return Lease(*this, std::move(baker));
}

}  // namespace stavemoor::serve
