// The two shared pieces of the server: a byte-bounded cache of answers, and
// a pool of bakers that bounds how many drawings run at once (a baker's
// caches are not shared between threads; each drawing leases one).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"

namespace stavemoor::serve {

// Least recently used entries leave first once the bodies pass the budget.
class AnswerCache {
 public:
  explicit AnswerCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

  [[nodiscard]] std::shared_ptr<const std::string> get(const std::string& key);
  void put(const std::string& key, std::shared_ptr<const std::string> body);

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const std::string>>;
  std::mutex mutex_;
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

class BakerPool {
 public:
  using Opener = std::function<Result<baker::Baker>()>;
  // `size` bakers, opened now (a spoiled one is opened again when next needed).
  [[nodiscard]] static Result<std::unique_ptr<BakerPool>> open(Opener opener, unsigned size);

  // One baker for the time of a drawing. A lease whose baker failed is
  // marked `spoiled`: the baker is dropped (it keeps failing once a read
  // failed) and the next lease opens a fresh one.
  class Lease {
   public:
    Lease(BakerPool& pool, std::unique_ptr<baker::Baker> baker)
        : pool_(&pool), baker_(std::move(baker)) {}
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)),
          baker_(std::move(other.baker_)),
          spoiled_(other.spoiled_) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    baker::Baker& operator*() const { return *baker_; }
    baker::Baker* operator->() const { return baker_.get(); }
    void spoil() { spoiled_ = true; }

   private:
    BakerPool* pool_;
    std::unique_ptr<baker::Baker> baker_;
    bool spoiled_ = false;
  };

  // Waits for a free baker; an error when a fresh one cannot be opened.
  [[nodiscard]] Result<Lease> lease();

 private:
  BakerPool(Opener opener, unsigned size) : opener_(std::move(opener)), free_slots_(size) {}
  void give_back(std::unique_ptr<baker::Baker> baker);

  Opener opener_;
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_slots_;
  std::vector<std::unique_ptr<baker::Baker>> idle_;
};

}  // namespace stavemoor::serve
