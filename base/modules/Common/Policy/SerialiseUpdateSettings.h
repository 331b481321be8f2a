#pragma once

#include "Common/Policy/UpdateSettings.h"

#include <string>

namespace Common::Policy
{
    // The update settings of an update configuration document (the JSON form of
    // PolicyProto.ConfigurationSettings). Unknown members are skipped at any depth; absent or
    // null members keep the defaults of a new UpdateSettings. vigrelPath is never read.
    // Throws UpdatePolicySerialisationException when the text does not parse, and lets the
    // UTF-8 check's std::invalid_argument through for text that is not UTF-8. The settings
    // are not validated here: callers run verifySettingsAreValid.
    UpdateSettings fromJsonSettings(const std::string& settingsJson);
} // namespace Common::Policy
