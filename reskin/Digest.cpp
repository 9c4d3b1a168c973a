#include "Digest.h"

#include <openssl/evp.h>

#include <new>

struct TSha256::TContext
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~TContext() { EVP_MD_CTX_free(context); }
};

namespace {

// Only an allocation can fail here; it is treated as running out of memory.
void Require(bool done)
{
    if (!done)
        throw std::bad_alloc();
}

} // namespace

TSha256::TSha256() : m_context(std::make_unique<TContext>())
{
    Require(m_context->context && EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr) == 1);
}

TSha256::~TSha256() = default;

void TSha256::add(const std::uint8_t *data, std::int64_t count)
{
    if (count > 0)
        Require(EVP_DigestUpdate(m_context->context, data, static_cast<std::size_t>(count)) == 1);
}

QByteArray TSha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned length = 0;
    Require(EVP_DigestFinal_ex(m_context->context, reinterpret_cast<unsigned char *>(digest.data()), &length) == 1);
    digest.truncate(static_cast<qsizetype>(length));
    return digest;
}

QByteArray Sha256(const std::uint8_t *data, std::int64_t count)
{
    TSha256 hash;
    hash.add(data, count);
    return hash.result();
}
