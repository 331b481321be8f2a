#pragma once

// Included once by targets that derive WinZip AES keys. OpenSSL's PBKDF2 allocates and frees
// on each of its 1000 rounds, and with AddressSanitizer's default 256 MiB quarantine every
// such free pushes old blocks out through the page-faulting slow path: a key derivation then
// costs tens of milliseconds. A 16 MiB quarantine makes those targets three times faster and
// still holds freed memory back long enough to catch a use after free within one input.
// ASAN_OPTIONS from the environment still override this.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
