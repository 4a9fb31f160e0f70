// A bounded first-in first-out queue between two threads of the render.
#ifndef MONTARIX_TOOL_FRAME_QUEUE_H
#define MONTARIX_TOOL_FRAME_QUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace mxtool {

// Items carry a weight (a frame many times a packet); Push blocks while the
// waiting items and the new one together weigh more than `capacity` (one
// item always fits), Pop blocks while none waits. The
// producer Closes the queue when it has no more; either side may Abort it,
// which wakes both and makes every later Push and Pop fail, so a stage that
// failed stops the others. Items left inside are destroyed with the queue.
template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // False (and the item dropped) when the queue was aborted.
  bool Push(T item, std::size_t weight = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [&] { return aborted_ || items_.empty() || used_ + weight <= capacity_; });
    if (aborted_) return false;
    used_ += weight;
    items_.emplace_back(std::move(item), weight);
    notEmpty_.notify_one();
    return true;
  }

  // False when the queue is closed and empty, or aborted.
  bool Pop(T* item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
    if (aborted_ || items_.empty()) return false;
    *item = std::move(items_.front().first);
    used_ -= items_.front().second;
    items_.pop_front();
    notFull_.notify_one();
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
  }

  void Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<std::pair<T, std::size_t>> items_;
  std::size_t used_ = 0;
  bool closed_ = false;
  bool aborted_ = false;
};

// A count of frames that may be in flight at once, from the one being
// decoded to the one being written: a stage takes a frame's place before it
// makes the frame and the last stage gives it back. Abort wakes every waiter
// and makes every later Take fail.
class FramePlaces {
 public:
  explicit FramePlaces(std::size_t count) : free_(count < 1 ? 1 : count) {}

  // False when aborted.
  bool Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return aborted_ || free_ > 0; });
    if (aborted_) return false;
    --free_;
    return true;
  }

  void Give() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
    freed_.notify_one();
  }

  void Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
  bool aborted_ = false;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FRAME_QUEUE_H
