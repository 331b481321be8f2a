#pragma once

#include "tarvlib/vesk3/Config.h"

#include <optional>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;

    // Deletes from the repository's "suite", "supplement" and "package" directories every
    // regular file that neither the config's walk nor the previous config's walk references,
    // empties "delta", and removes directories left empty (never the swept directories
    // themselves). Files are compared by their path relative to the swept directory, so a
    // package stored in a subdirectory is kept when referenced and a stray file of the same
    // last name elsewhere is not. A package's metadata file is kept with it. Nothing is
    // deleted before both walks have finished; a walk failure propagates. A missing directory
    // is skipped, and a file that cannot be removed is logged as a warning.
    void Purge(Session& session, const Repo& repo, const Config& config, const std::optional<Config>& previous);
} // namespace tarvlib::vesk3
