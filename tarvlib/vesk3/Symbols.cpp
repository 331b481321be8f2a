/*
 * Collects the symbols that package refs define and rewrites "@symbol" paths with them.
 * load_symbols walks the repository with only a symbol visitor and passes each definition to
 * DefineSymbol, while SilencedProgress keeps the walk from reporting progress. ResolveSymbol then
 * uses the finished map.
 */
#include "tarvlib/vesk3/Symbols.h"

#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Walk.h"

#include <stdexcept>
#include <utility>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;

        // Empties the Session's progress callback for its lifetime.
        class SilencedProgress
        {
        public:
            explicit SilencedProgress(Session& session)
                : session_(session), kept_(std::exchange(session.progressCallback, {}))
            {
            }
            ~SilencedProgress() { session_.progressCallback = std::move(kept_); }
            SilencedProgress(const SilencedProgress&) = delete;
            SilencedProgress& operator=(const SilencedProgress&) = delete;

        private:
            Session& session_;
            std::function<void(const WalkProgress&)> kept_;
        };
    } // namespace

    SymbolMap load_symbols(Session& session, const Repo& repo, const Config& config)
    {
        SymbolMap symbols;
        // Lives until load_symbols returns, so the callback stays empty for the whole walk.
        const SilencedProgress silenced(session);
        WalkVisitors visitors;
        visitors.onSymbol = [&](const std::string& id, const SymbolDef& symbol) { DefineSymbol(symbols, id, symbol); };
        WalkRepository(session, repo, config, visitors);
        return symbols;
    }

    void DefineSymbol(SymbolMap& symbols, const std::string& id, const SymbolDef& symbol)
    {
        // Lookup is by id alone. A repeat from the same package keeps the first definition, even
        // if the new path differs.
        if (const auto found = symbols.find(id); found != symbols.end())
        {
            if (found->second.package == symbol.package)
            {
                return;
            }
            throw std::runtime_error("Sync error: duplicate symbol " + id + ": defined in package " + symbol.package +
                                     ", but already defined by " + found->second.package);
        }
        symbols.emplace(id, symbol);
        TARVLIB_LOG(LogLevel::Debug) << "SYMBOL DEFINED: " << id << " ==> " << symbol.path << " by " << symbol.package;
    }

    bool ResolveSymbol(const SymbolMap& symbols, std::filesystem::path& path)
    {
        if (path.empty())
        {
            return true;
        }
        auto component = path.begin();
        // Only the first component is examined: for "@lib/x/y" it is "@lib". An absolute path
        // begins with a root component, which does not start with "@".
        const std::string first = component->string();
        if (first.empty() || first.front() != '@')
        {
            return true;
        }
        const auto found = symbols.find(first);
        if (found == symbols.end())
        {
            TARVLIB_LOG(LogLevel::Warning) << "Unresolved @symbol " << path << ": skipping";
            return false;
        }
        std::filesystem::path resolved(found->second.path);
        // Worked example: "@lib" defined with path "pkgs/lib" turns "@lib/x/y" into
        // "pkgs/lib/x/y". The result is not resolved again, even if it begins with "@".
        for (++component; component != path.end(); ++component)
        {
            resolved /= *component;
        }
        TARVLIB_LOG(LogLevel::Debug) << "SYMBOL RESOLVED: " << path << " ==> " << resolved;
        path = std::move(resolved);
        return true;
    }
} // namespace tarvlib::vesk3
