/*
 * Hashes a byte stream with help from a worker thread. Update hashes the first kBufferSize bytes
 * directly, then copies later bytes into buffers taken from the free_ stack. A full buffer moves
 * to the filled_ queue under mutex_, and the first such hand-over starts WorkerLoop. WorkerLoop
 * hashes queued buffers outside the lock and pushes them back onto free_. changed_ wakes the
 * worker on new work or a stop, and wakes Update on a freed buffer or a failure. Finish queues the
 * partial buffer, sets stopping_, joins the worker and rethrows its failure, while the destructor
 * drops queued work instead.
 */
#include "tarvlib/crypto/BackgroundDigest.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarvlib::crypto
{
    BackgroundDigest::BackgroundDigest(int algorithms) : digest_(algorithms)
    {
        buffers_.resize(kBufferCount);
        // Pushed in descending order so back() hands out buffer 0 first: with three buffers free_
        // holds {2, 1, 0}.
        for (std::size_t i = kBufferCount; i > 0; --i)
        {
            free_.push_back(i - 1);
        }
    }

    BackgroundDigest::~BackgroundDigest() { StopWorker(); }

    void BackgroundDigest::Update(std::string_view data)
    {
        if (finished_)
        {
            throw std::logic_error("BackgroundDigest: data handed over after Finish");
        }
        // For example, a first call with 307200 bytes hashes 262144 here and copies the remaining
        // 45056 into a buffer.
        if (inlineLeft_ > 0)
        {
            const std::size_t piece = std::min(inlineLeft_, data.size());
            digest_.update(data.substr(0, piece));
            inlineLeft_ -= piece;
            data.remove_prefix(piece);
        }
        while (!data.empty())
        {
            // No buffer is held between a hand-over and the next byte, and TakeFreeBuffer may
            // block until the worker returns one.
            if (!filling_)
            {
                std::unique_lock lock(mutex_);
                TakeFreeBuffer(lock);
            }
            const std::size_t room = kBufferSize - currentUsed_;
            const std::size_t piece = std::min(room, data.size());
            std::memcpy(buffers_[current_].get() + currentUsed_, data.data(), piece);
            currentUsed_ += piece;
            data.remove_prefix(piece);
            // Only a full buffer is handed over during Update; a partly filled one stays current
            // for the next call or for Finish.
            if (currentUsed_ == kBufferSize)
            {
                const std::lock_guard lock(mutex_);
                HandOverCurrent();
            }
        }
    }

    MultiDigest BackgroundDigest::Finish()
    {
        if (finished_)
        {
            throw std::logic_error("BackgroundDigest: finished twice");
        }
        finished_ = true;
        if (!worker_.joinable())
        {
            // Less than one buffer beyond the bytes hashed inline: not worth a thread.
            if (filling_)
            {
                // No worker was ever started, so digest_ is touched only by this thread and the
                // partial buffer is hashed right here.
                digest_.update(buffers_[current_].get(), currentUsed_);
                filling_ = false;
            }
            return std::move(digest_);
        }
        {
            // The last buffer and the stop in one hold of the mutex: the worker tests both under
            // it, so it either sees them or is already waiting for the notification.
            const std::lock_guard lock(mutex_);
            // The check on currentUsed_ keeps an empty buffer out of the queue.
            if (filling_ && currentUsed_ > 0)
            {
                HandOverCurrent();
            }
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
        // failure_ is read without the lock because join has returned, so the worker can no longer
        // write it.
        if (failure_)
        {
            std::rethrow_exception(failure_);
        }
        return std::move(digest_);
    }

    void BackgroundDigest::TakeFreeBuffer(std::unique_lock<std::mutex>& lock)
    {
        // A failure also ends the wait, so Update cannot block forever on a worker that stopped
        // hashing.
        changed_.wait(lock, [this] { return !free_.empty() || failure_; });
        if (failure_)
        {
            std::rethrow_exception(failure_);
        }
        current_ = free_.back();
        free_.pop_back();
        // Allocated on first use: a short stream never takes the whole set.
        if (!buffers_[current_])
        {
            buffers_[current_] = std::make_unique_for_overwrite<char[]>(kBufferSize);
        }
        currentUsed_ = 0;
        filling_ = true;
    }

    void BackgroundDigest::HandOverCurrent()
    {
        if (failure_)
        {
            std::rethrow_exception(failure_);
        }
        filled_.push_back(Filled{current_, currentUsed_});
        filling_ = false;
        if (!worker_.joinable())
        {
            // Started lazily on the first hand-over; streams that never fill a buffer after the
            // inline bytes never create a thread.
            worker_ = std::thread(&BackgroundDigest::WorkerLoop, this);
        }
        changed_.notify_all();
    }

    void BackgroundDigest::WorkerLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;)
        {
            // The loop returns only once the queue is empty, so a stop set by Finish still lets
            // every queued buffer be hashed first.
            changed_.wait(lock, [this] { return !filled_.empty() || stopping_; });
            if (filled_.empty())
            {
                return;
            }
            const Filled next = filled_.front();
            filled_.pop_front();
            // After a failure, the remaining queued buffers go back to free_ without being hashed.
            if (!failure_)
            {
                // Hashing runs unlocked, so Update can fill and queue another buffer meanwhile.
                lock.unlock();
                try
                {
                    digest_.update(buffers_[next.buffer].get(), next.length);
                }
                catch (...)
                {
                    lock.lock();
                    failure_ = std::current_exception();
                    lock.unlock();
                }
                lock.lock();
            }
            free_.push_back(next.buffer);
            changed_.notify_all();
        }
    }

    void BackgroundDigest::StopWorker()
    {
        if (!worker_.joinable())
        {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            // Clearing the queue lets join return after the buffer being hashed at most, rather
            // than after the whole backlog.
            filled_.clear();
        }
        changed_.notify_all();
        worker_.join();
    }
} // namespace tarvlib::crypto
