#pragma once

#include "tarvlib/crypto/TrustStore.h"

namespace FuzzSupport
{
    // The trust store of the test chain (root, intermediate, leaf; EC P-256) that signed the seed
    // files of the signature-checking targets. Validity dates are not checked, so the targets
    // behave the same whenever they run.
    inline const tarvlib::crypto::TrustStore& SeedSignerRoots()
    {
        static const tarvlib::crypto::TrustStore store = [] {
            tarvlib::crypto::TrustStore roots;
            roots.entries.push_back({ R"(-----BEGIN CERTIFICATE-----
MIIBmzCCAUCgAwIBAgIURliSzOo1OH/CYfB2eBehcf7AadIwCgYIKoZIzj0EAwIw
KjEUMBIGA1UECgwLVGFydmV4IFRlc3QxEjAQBgNVBAMMCUZ1enogUm9vdDAgFw0y
NjEyMTMyMDAyNTdaGA8yMTI2MTEyMDIwMDI1N1owKjEUMBIGA1UECgwLVGFydmV4
IFRlc3QxEjAQBgNVBAMMCUZ1enogUm9vdDBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABFKRWhKpuTnY6OgXw7nbt3ZgM/NKGkfJ6V/i+EwUHRlu36Hgz/HVbzPlUoFL
bn/jIv1DMXjEVGB756iYe036D5ajQjBAMA8GA1UdEwEB/wQFMAMBAf8wHQYDVR0O
BBYEFFvpM1JitpLah+sUmKQbKcbuk7FFMA4GA1UdDwEB/wQEAwIBhjAKBggqhkjO
PQQDAgNJADBGAiEAnUhSebLFayK51ylHyZuqr9OP9q8LTeD+a7o/J74CNVoCIQCK
Th9VJyhTRbVqHEN6Jl1vcBdFDizIjL8AAW+q60wHiA==
-----END CERTIFICATE-----
)" });
            roots.checkTime = 0;
            return roots;
        }();
        return store;
    }
} // namespace FuzzSupport
