#pragma once

#include "Common/Process/IProcess.h"

#include <functional>
#include <mutex>

namespace Common::Process
{
    using ProcessCreator = std::function<IProcessPtr()>;

    // Makes the process objects of the whole program. Tests put their own creator in place
    // and restoreCreator puts the real one back.
    class ProcessFactory
    {
    public:
        static ProcessFactory& instance();

        IProcessPtr create();
        void replaceCreator(ProcessCreator creator);
        void restoreCreator();

    private:
        ProcessFactory();

        std::mutex mutex_;
        ProcessCreator creator_;
    };

    // A new, not yet started process object from the factory.
    IProcessPtr createProcess();
} // namespace Common::Process
