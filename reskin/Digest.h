#pragma once
// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions where
// there are any: a 4 MB image takes about 2 ms there against about 30 ms in Qt 6.4's own
// code, and every open and every save hashes a whole image. The library is loaded at the
// first digest; when it cannot be, that digest raises std::runtime_error saying so.

#include <QByteArray>

#include <cstdint>
#include <memory>

class TSha256
{
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256 &) = delete;
    TSha256 &operator=(const TSha256 &) = delete;

    void add(const std::uint8_t *data, std::int64_t count);
    // The 32-byte digest of everything added; the object is spent afterwards.
    QByteArray result();

private:
    struct TContext;
    std::unique_ptr<TContext> m_context;
};

// The 32-byte SHA-256 of `count` bytes at `data`.
QByteArray Sha256(const std::uint8_t *data, std::int64_t count);
