#include "Digest.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// libcrypto is loaded at the first digest, not with the program: its relocations are half
// of what the loader does before main(), which help, the version, --list-skins and the
// window's way to the screen would otherwise pay for a digest they never take. The library
// is the one the headers were built against, found by its name as the loader would.
#define TRAVENOR_TEXT(value) #value
#define TRAVENOR_TEXT_OF(value) TRAVENOR_TEXT(value)
constexpr const char *CryptoLibrary = "libcrypto.so." TRAVENOR_TEXT_OF(OPENSSL_SHLIB_VERSION);

struct TCrypto
{
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
};

[[noreturn]] void CannotLoad(const char *why)
{
    throw std::runtime_error(std::string("SHA-256 needs OpenSSL's ") + CryptoLibrary + ", which cannot be loaded: "
                             + (why ? why : "it is not there"));
}

template <class TFunction>
void Find(void *library, const char *name, TFunction &function)
{
    function = reinterpret_cast<TFunction>(::dlsym(library, name));
    if (!function)
        CannotLoad(::dlerror());
}

const TCrypto &Crypto()
{
    // Loaded once; a load that failed is tried again at the next digest.
    static const TCrypto crypto = [] {
        void *library = ::dlopen(CryptoLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            CannotLoad(::dlerror());
        TCrypto found;
        Find(library, "EVP_MD_CTX_new", found.newContext);
        Find(library, "EVP_MD_CTX_free", found.freeContext);
        Find(library, "EVP_sha256", found.sha256);
        Find(library, "EVP_DigestInit_ex", found.init);
        Find(library, "EVP_DigestUpdate", found.update);
        Find(library, "EVP_DigestFinal_ex", found.final);
        return found;
    }();
    return crypto;
}

// Only an allocation can fail here; it is treated as running out of memory.
void Require(bool done)
{
    if (!done)
        throw std::bad_alloc();
}

} // namespace

struct TSha256::TContext
{
    const TCrypto &crypto = Crypto();
    EVP_MD_CTX *context = crypto.newContext();
    ~TContext() { crypto.freeContext(context); }
};

TSha256::TSha256() : m_context(std::make_unique<TContext>())
{
    const TCrypto &crypto = m_context->crypto;
    Require(m_context->context && crypto.init(m_context->context, crypto.sha256(), nullptr) == 1);
}

TSha256::~TSha256() = default;

void TSha256::add(const std::uint8_t *data, std::int64_t count)
{
    if (count > 0)
        Require(m_context->crypto.update(m_context->context, data, static_cast<std::size_t>(count)) == 1);
}

QByteArray TSha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned length = 0;
    Require(m_context->crypto.final(m_context->context, reinterpret_cast<unsigned char *>(digest.data()), &length) == 1);
    digest.truncate(static_cast<qsizetype>(length));
    return digest;
}

QByteArray Sha256(const std::uint8_t *data, std::int64_t count)
{
    TSha256 hash;
    hash.add(data, count);
    return hash.result();
}
