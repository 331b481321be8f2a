/*
 * Checks that the console URL answers by making libcurl GET attempts through each message relay,
 * then the start-up proxy, then directly, stopping at the first that completes. canConnectToOndra
 * initialises libcurl once for all attempts, releases it on every way out, and calls
 * tryConnectToOndra for each route. Each attempt resets the file-level reply buffer, write
 * position and capped flag, lets curlWriteCallback fill them, and then reads the flag to tell a
 * deliberately stopped reply from a real failure. Because that state belongs to the whole process,
 * attempts run one after another and never at the same time.
 */
#include "bryndle/installer/ConsolePrecheck.h"

#include "bryndle/installer/ConsoleOutput.h"
#include "bryndle/installer/InstallerState.h"

#include "Common/Redaction/UrlRedaction.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Installer
{
    namespace
    {
        // The reply of the current attempt; nothing reads it, it only bounds what is read.
        char responseBuffer[PrecheckBufferSize];
        // Index of the next free byte. It never goes past PrecheckBufferSize - 1, so the NUL
        // written after each chunk always stays inside the buffer.
        std::size_t writePosition = 0;
        // Set when the attempt stopped reading because the buffer was full.
        bool replyCapped = false;

        // Pairs curl_global_cleanup with the curl_global_init in canConnectToOndra, so cleanup
        // runs whether that function returns or an attempt throws.
        struct CurlGlobal
        {
            ~CurlGlobal() { curl_global_cleanup(); }
        };

        // Deleter for the unique_ptr in tryConnectToOndra, so the easy handle is freed on each of
        // its returns.
        struct EasyHandleCleanup
        {
            void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
        };

        // Proxies are shown without their user information.
        std::string shown(const std::string& proxy)
        {
            return Common::Redaction::redactUrl(proxy);
        }
    } // namespace

    // libcurl hands over size * count bytes at a time. A chunk that would leave no room for the
    // NUL is dropped whole, not cut. For example, with 81000 bytes held, a 1000-byte chunk gives
    // 82000 > 81919. Returning 0 makes libcurl end the transfer with CURLE_WRITE_ERROR.
    std::size_t curlWriteCallback(char* data, std::size_t size, std::size_t count, void* /*userData*/)
    {
        const std::size_t length = size * count;
        if (writePosition + length > PrecheckBufferSize - 1)
        {
            // The console answered; the rest of its page does not matter for the check.
            replyCapped = true;
            return 0;
        }
        std::memcpy(responseBuffer + writePosition, data, length);
        writePosition += length;
        // Keeps the buffer NUL-terminated after every append.
        responseBuffer[writePosition] = '\0';
        return length;
    }

    bool tryConnectToOndra(const std::string& proxy)
    {
        const auto& state = installerState();
        if (proxy.empty())
        {
            debugLine("Checking we can connect to Tarvex Ondra (at " + state.consoleUrl + ")");
        }
        else
        {
            debugLine("Checking we can connect to Tarvex Ondra (at " + state.consoleUrl + " via " + shown(proxy) + ")");
        }

        // Reset for every attempt, so one attempt's reply and capped flag cannot count for the
        // next.
        writePosition = 0;
        responseBuffer[0] = '\0';
        replyCapped = false;
        std::unique_ptr<CURL, EasyHandleCleanup> handle(curl_easy_init());
        if (!handle)
        {
            return false;
        }
        CURL* curl = handle.get();
        curl_easy_setopt(curl, CURLOPT_URL, state.consoleUrl.c_str());
        // The 120-second limit covers the whole transfer of one attempt, so a full check can take
        // up to that many seconds per route tried.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
        // No CURLOPT_WRITEDATA is set: the callback writes into the file-level buffer and ignores
        // its userData.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curlWriteCallback);
        // TLS 1.2 is the lowest version libcurl will accept here; newer ones are still allowed.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // With no CA file given, libcurl falls back to its own default CA bundle.
        if (!state.precheckCaFile.empty())
        {
            curl_easy_setopt(curl, CURLOPT_CAINFO, state.precheckCaFile.c_str());
        }

        if (!proxy.empty())
        {
            // As it is: inner_main has refused a value holding a control character before the
            // pre-check, since Digest quotes the user name but does not escape line breaks.
            if (const char* credentials = std::getenv("PROXY_CREDENTIALS"))
            {
                // The variable holds libcurl's "user:password" form. Only the fact that it was set
                // is logged, never its value.
                curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials);
                debugLine("Set CURLOPT_PROXYUSERPWD");
            }
            // CURLAUTH_ANY lets libcurl pick whatever method the proxy offers.
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
            debugLine("Set CURLOPT_PROXYAUTH to CURLAUTH_ANY");
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
            debugLine("Set CURLOPT_PROXY to: " + shown(proxy));
        }
        else
        {
            // "*" turns off every proxy, including those from the environment, so the empty proxy
            // text really means a direct connection.
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
            debugLine("Set CURLOPT_NOPROXY to *");
        }

        const CURLcode result = curl_easy_perform(curl);
        // A write error counts as success only when our callback caused it by capping the reply.
        // Any other error, including a write error the callback did not cause, fails the attempt.
        if (result == CURLE_WRITE_ERROR && replyCapped)
        {
            debugLine("Response from CURL is larger than buffer; stopped reading it");
        }
        else if (result != CURLE_OK)
        {
            debugLine("Failed to connect to Tarvex Ondra at " + state.consoleUrl + " (cURL error is [" +
                      curl_easy_strerror(result) + "]). Please check your firewall rules");
            return false;
        }
        debugLine(std::string("Successfully got [") + curl_easy_strerror(CURLE_OK) + "] from Tarvex Ondra");
        return true;
    }

    bool canConnectToOndra(const std::vector<Common::PXR::MessageRelay>& relays)
    {
        // Called once per check, before any attempt; cleanupOnEveryWayOut below undoes it.
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        {
            throw std::runtime_error("Failed to init curl");
        }
        const CurlGlobal cleanupOnEveryWayOut;

        printLine("Attempting to connect to Tarvex Ondra");
        for (const auto& relay : relays)
        {
            // Relays are tried in list order. parseMessageRelayList has already sorted them by
            // priority, smallest first.
            const std::string proxy = relay.address + ":" + relay.port;
            if (tryConnectToOndra(proxy))
            {
                printLine("Successfully verified connection to Tarvex Ondra via Message Relay: " + proxy);
                return true;
            }
        }

        const auto& startupProxy = installerState().startupProxy;
        // Tried only when a start-up proxy is set; the && skips the attempt otherwise.
        if (startupProxy && tryConnectToOndra(*startupProxy))
        {
            printLine("Successfully verified connection to Tarvex Ondra via proxy: " + shown(*startupProxy));
            return true;
        }

        // The direct attempt comes last. If it works after a start-up proxy failed, a warning is
        // printed before the success line.
        if (tryConnectToOndra(""))
        {
            if (startupProxy)
            {
                printLine("WARN: Could not connect using proxy");
            }
            printLine("Successfully verified connection to Tarvex Ondra");
            return true;
        }
        // Every route failed. inner_main turns this into exit code 44.
        return false;
    }
} // namespace Installer
