#pragma once

#include "tarvlib/vesk3/Config.h"

#include <optional>
#include <string>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;

    // Brings the repository up to date for the config from one source: "file:" or an http(s)
    // base URL under which suite/, supplement/, package/ and delta/ lie. An http(s) source gets
    // the Session's connection, made anew unless the one held is for the same URL. Each
    // configured suite is kept when stored and loadable, else downloaded; each supplement the
    // walk reaches is downloaded once into a pending temporary file; each chosen package is
    // kept when it passes LoadPackage, else built from a delta against the version the
    // previous config stored (packages of at least deltaMinimumSize bytes), else downloaded
    // whole. A failed delta is logged and followed by the whole download. The pending
    // supplements are committed together only after the whole walk succeeded; on a failure
    // none of them replaces a stored supplement. Suites, packages and deltas are committed by
    // their downloads. Throws the first failure of the walk, a download or a commit.
    void Sync(Session& session, const Repo& repo, const std::string& url, const Config& config,
              const std::optional<Config>& previous);
} // namespace tarvlib::vesk3
