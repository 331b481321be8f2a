/*
 * Supplies the program-wide process factory: a single instance whose mutex-guarded creator makes
 * ProcessImpl objects. A test can swap in its own creator with replaceCreator, and restoreCreator
 * puts the real one back. createProcess is the shortcut through the instance.
 */
#include "Common/Process/ProcessFactory.h"

#include "Common/Process/IProcessException.h"
#include "Common/Process/ProcessImpl.h"

namespace Common::Process
{
    IProcessException::~IProcessException() = default;

    namespace
    {
        IProcessPtr createRealProcess() { return std::make_unique<ProcessImpl>(); }
    } // namespace

    ProcessFactory::ProcessFactory() : creator_(createRealProcess) {}

    ProcessFactory& ProcessFactory::instance()
    {
        // A function-local static is initialised once, thread-safely, so concurrent first callers
        // share one factory.
        static ProcessFactory factory;
        return factory;
    }

    IProcessPtr ProcessFactory::create()
    {
        // The creator is copied under the lock and called outside it. A creator may therefore call
        // back into the factory without deadlocking, and a concurrent swap does not affect a call
        // already under way.
        ProcessCreator creator;
        {
            std::lock_guard lock(mutex_);
            creator = creator_;
        }
        return creator();
    }

    void ProcessFactory::replaceCreator(ProcessCreator creator)
    {
        std::lock_guard lock(mutex_);
        creator_ = std::move(creator);
    }

    void ProcessFactory::restoreCreator()
    {
        std::lock_guard lock(mutex_);
        creator_ = createRealProcess;
    }

    IProcessPtr createProcess()
    {
        return ProcessFactory::instance().create();
    }
} // namespace Common::Process
