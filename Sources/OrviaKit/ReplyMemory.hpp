#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace orvia {

/// The bytes all replies may hold together, whether being built, waiting or
/// being written: each takes its share before it grows, and a share that
/// does not fit is refused, never lent. Safe from any thread.
class ReplyMemory : public std::enable_shared_from_this<ReplyMemory> {
public:
    /// Bytes taken from a `ReplyMemory`, given back when destroyed.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        /// Takes or gives back the difference to `bytes`: giving back always
        /// succeeds, taking only within the bound. False leaves it as it was.
        bool resize(std::size_t bytes);
        std::size_t bytes() const noexcept { return bytes_; }

    private:
        friend class ReplyMemory;
        Hold(std::shared_ptr<ReplyMemory> memory, std::size_t bytes) : memory_(std::move(memory)), bytes_(bytes) {}
        void release() noexcept;

        std::shared_ptr<ReplyMemory> memory_;
        std::size_t bytes_ = 0;
    };

    static std::shared_ptr<ReplyMemory> make(std::size_t bound) {
        return std::shared_ptr<ReplyMemory>(new ReplyMemory(bound));
    }

    /// `bytes` more, if they fit with all that is held.
    std::optional<Hold> take(std::size_t bytes);

    std::size_t bound() const noexcept { return bound_; }
    std::size_t held() const noexcept { return held_.load(); }

private:
    explicit ReplyMemory(std::size_t bound) : bound_(bound) {}
    bool grow(std::size_t bytes);
    void shrink(std::size_t bytes) noexcept { held_.fetch_sub(bytes); }

    const std::size_t bound_;
    std::atomic<std::size_t> held_{0};
};

} // namespace orvia
