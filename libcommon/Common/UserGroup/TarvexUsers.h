#pragma once

#include <string>

// The product's system accounts: files the update scheduler must read or replace are given
// to these owners.
namespace tarvex
{
    // Owner of the installed product's files.
    inline const std::string user = "tarvex-wdr-local";
    // The account that runs the update scheduler, and so the downloader's report reader.
    inline const std::string updateSchedulerUser = "tarvex-wdr-updatescheduler";
    // The product's group.
    inline const std::string group = "tarvex-wdr-group";
} // namespace tarvex
