#pragma once

#include <string>

namespace Common::PlatformUtilsImpl
{
    // The one-line XML fragments that identify a cloud instance in the computer-status
    // document. Each builder takes the metadata service's answer; the JSON ones give "" (never
    // a partial fragment) when the body is not a JSON object or a member is missing or not a
    // string. Values are written as character data (&, <, > as entity references; control
    // characters other than tab, line feed and carriage return, which XML cannot carry, are left out).

    // <aws><region/><accountId/><instanceId/></aws> from the instance identity document.
    std::string awsMetadataToXml(const std::string& identityDocument);
    // <google><hostname/><id/><zone/></google> from the three answers as they are.
    std::string googleMetadataToXml(const std::string& hostname, const std::string& id, const std::string& zone);
    // <oracle> with region, availabilityDomain, compartmentId, displayName, hostname, state
    // and instanceId (from "id") of the instance document.
    std::string oracleMetadataToXml(const std::string& instanceDocument);
    // <azure> with vmId, vmName (from "name"), resourceGroupName and subscriptionId of the
    // instance document's "compute" object.
    std::string azureMetadataToXml(const std::string& instanceDocument);

    // 1 to 100 ASCII letters, digits or hyphens.
    bool isValidGoogleId(const std::string& id);
} // namespace Common::PlatformUtilsImpl
