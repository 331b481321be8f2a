#pragma once

#include "Common/ProxyUtils/ProxyUtils.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace TestSupport
{
    inline const std::string ProxyUser = "proxyuser";
    inline const std::string ProxyPassword = "pr0xy-secret";

    inline std::string readPolicyTestFile(const std::string& name)
    {
        std::ifstream file(std::string(TARVEX_POLICY_TEST_DATA) + "/" + name);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // The console policy of data/console_policy.json, its proxy credentials obfuscated as the
    // console hands them over.
    inline nlohmann::json consolePolicy()
    {
        return nlohmann::json::parse(Common::StringUtils::replaceAll(
            readPolicyTestFile("console_policy.json"), "@CREDENTIALS@",
            Common::ProxyUtils::obfuscateProxyCreds(ProxyUser, ProxyPassword)));
    }
} // namespace TestSupport
