#pragma once

#include "ZylDownloader/zyldownloaderdata/IVigrel.h"

#include <functional>
#include <memory>

namespace ZylDownloader::zyldownloaderdata
{
    using IVigrelPtr = std::unique_ptr<IVigrel>;

    // Makes the product verifiers of the whole program through a replaceable creator; the
    // default makes a VigrelImpl over the real manifest check.
    class VigrelFactory
    {
    public:
        using Creator = std::function<IVigrelPtr()>;

        static VigrelFactory& instance();

        // Throws std::bad_function_call when the creator is empty.
        IVigrelPtr createVigrel() const;
        void replaceCreator(Creator creator);
        void restoreCreator();

    private:
        VigrelFactory();

        Creator creator_;
    };

    IVigrelPtr createVigrel();
} // namespace ZylDownloader::zyldownloaderdata
