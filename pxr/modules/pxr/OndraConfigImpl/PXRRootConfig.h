#pragma once

#include <string>

namespace pxr::OndraConfigImpl
{
    // The installation-time settings of the management connection, kept in the path manager's
    // root configuration file: console URL and registration token, customer token, custom CA
    // file, shipped certificate path, and a proxy with its credentials.
    //
    // save writes the non-empty settings (CAFILE, PXRURL, PXRToken, proxy, proxyUsername,
    // proxyPassword, customerToken, pxrCert, in that order) and writes nothing at all when every
    // one is empty. The file holds tokens and a proxy password, so it is replaced atomically
    // and made readable by its owner only. load replaces each setting whose key the file holds
    // and keeps the others; a missing file is no error (WARN only when the installation's
    // ".tarvex" marker says the product is installed). File-system failures are logged (ERROR)
    // and both return; any other exception reaches the caller.
    class PXRRootConfig
    {
    public:
        PXRRootConfig();

        void save() const;
        void load();

        std::string getCaFile() const { return caFile_; }
        void setCaFile(const std::string& value) { caFile_ = value; }
        std::string getPxrUrl() const { return pxrUrl_; }
        void setPxrUrl(const std::string& value) { pxrUrl_ = value; }
        std::string getPxrToken() const { return pxrToken_; }
        void setPxrToken(const std::string& value) { pxrToken_ = value; }
        void setProxy(const std::string& value) { proxy_ = value; }
        std::string getCustomerToken() const { return customerToken_; }
        void setCustomerToken(const std::string& value) { customerToken_ = value; }
        std::string getPxrCert() const { return pxrCert_; }

    private:
        void readFile();

        std::string caFile_;
        std::string pxrUrl_;
        std::string pxrToken_;
        std::string path_;
        std::string proxy_;
        std::string proxyUsername_;
        std::string proxyPassword_;
        std::string customerToken_;
        std::string pxrCert_;
    };
} // namespace pxr::OndraConfigImpl
