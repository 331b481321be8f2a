#pragma once

#include "tarvlib/crypto/MultiDigest.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvlib::crypto
{
    // A MultiDigest fed on a second thread, so that a download is hashed while it arrives
    // without slowing the transfer down: Update copies the bytes into one of a few fixed buffers
    // and returns, and a worker hashes each buffer once it is full. The buffers are the queue's
    // bound: memory stays at kBufferCount x kBufferSize whatever the length of the stream, and
    // Update waits when the worker is that far behind. The first kBufferSize bytes are hashed on
    // the caller's thread as they come, so that a short stream costs no more than a MultiDigest:
    // no buffer, no thread.
    class BackgroundDigest
    {
    public:
        static constexpr std::size_t kBufferSize = 256 * 1024;
        static constexpr std::size_t kBufferCount = 3;

        // The algorithms as for MultiDigest.
        explicit BackgroundDigest(int algorithms);
        // Stops the worker, dropping what was not hashed; never throws.
        ~BackgroundDigest();
        BackgroundDigest(const BackgroundDigest&) = delete;
        BackgroundDigest& operator=(const BackgroundDigest&) = delete;

        // Hands the bytes over. Throws the worker's failure (a failed digest update) once it
        // has happened, and std::logic_error after Finish.
        void Update(std::string_view data);

        // Hashes what is left, stops the worker and returns the digest of every byte handed
        // over (its byteCount counts them). Throws the worker's failure. Call it once.
        MultiDigest Finish();

    private:
        struct Filled
        {
            std::size_t buffer;
            std::size_t length;
        };

        void TakeFreeBuffer(std::unique_lock<std::mutex>& lock);
        // Queues the buffer being filled for the worker and wakes it; the caller holds mutex_.
        void HandOverCurrent();
        void WorkerLoop();
        void StopWorker();

        MultiDigest digest_; // the worker's alone while it runs
        std::size_t inlineLeft_ = kBufferSize;
        // Left uninitialised: every byte hashed was copied in first.
        std::vector<std::unique_ptr<char[]>> buffers_;
        std::size_t current_ = 0;     // the buffer Update fills, when filling
        std::size_t currentUsed_ = 0;
        bool filling_ = false;
        bool finished_ = false;

        std::mutex mutex_; // guards what follows
        std::condition_variable changed_;
        std::vector<std::size_t> free_;
        std::deque<Filled> filled_;
        bool stopping_ = false;
        std::exception_ptr failure_;
        std::thread worker_;
    };
} // namespace tarvlib::crypto
