// A queue of fixed size from one producer thread to one consumer thread, without a lock:
// each side writes only its own index, and the release/acquire pair on it publishes the slot.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace sound {

template <typename T, size_t N>
class EventQueue {
    static_assert((N & (N - 1)) == 0, "a power of two, so the indices may wrap");

  public:
    // The producer's side; false when the queue is full.
    bool push(const T& item) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == N) return false;
        slots_[tail % N] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // The consumer's side; false when the queue is empty.
    bool pop(T& item) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = slots_[head % N];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

  private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace sound
