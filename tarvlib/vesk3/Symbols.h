#pragma once

// Symbol resolution shared by extraction and the thumbprint calculation; internal to the
// library, not part of its interface to callers.

#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/SymbolDef.h"

#include <filesystem>
#include <string>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;

    // Every symbol that the packages selected for the config define, from one walk that
    // reports no progress (the Session's progress callback is put back afterwards, also when
    // the walk throws). Throws the walk's errors and DefineSymbol's duplicate error.
    SymbolMap load_symbols(Session& session, const Repo& repo, const Config& config);

    // Adds one definition. The same id from the same package again is ignored (the walk may
    // include a package ref twice); from another package it throws std::runtime_error
    // "Sync error: duplicate symbol <id>: defined in package <new>, but already defined by <old>".
    void DefineSymbol(SymbolMap& symbols, const std::string& id, const SymbolDef& symbol);

    // Replaces a leading "@..." component of the path by the symbol's path, in one step.
    // Returns false, path unchanged, for a symbol that nobody defines; true otherwise (also for
    // an empty path, a path with a root and a path that does not begin with "@").
    bool ResolveSymbol(const SymbolMap& symbols, std::filesystem::path& path);
} // namespace tarvlib::vesk3
