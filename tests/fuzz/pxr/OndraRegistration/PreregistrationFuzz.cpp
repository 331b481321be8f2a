// The console's deployment reply to pre-registration. It is refused only with the JSON
// library's exceptions (documented) or, when the console's Lumor tenant differs from the
// local one, ILumorTenantIdMismatchException; an accepted reply's token is what the reply
// says, and a console tenant id, when given, is what the options keep.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "OndraRegistration/OndraRegistration.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const std::string body(FuzzSupport::asText(data, size));
    for (const bool withLocalTenant : { false, true })
    {
        ConfigOptions options;
        options.config["products"] = "antivirus";
        if (withLocalTenant)
        {
            options.config["lumor_tenant_id"] = "local-tenant";
        }
        std::string token;
        try
        {
            token = OndraRegistration::processPreregistrationBody(body, options);
        }
        catch (const nlohmann::json::exception&)
        {
            continue;
        }
        catch (const OndraRegistration::ILumorTenantIdMismatchException&)
        {
            FUZZ_CHECK(withLocalTenant);
            continue;
        }
        const auto document = nlohmann::json::parse(body);
        FUZZ_CHECK(token == document.value("registrationToken", std::string()));
        const auto consoleTenant = document.value("lumorTenantId", std::string());
        if (!token.empty() && !consoleTenant.empty())
        {
            FUZZ_CHECK(options.config["lumor_tenant_id"] == consoleTenant);
        }
    }
    return 0;
}
