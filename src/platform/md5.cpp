#include "platform/md5.hpp"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <memory>

#include "platform/error.hpp"

namespace koltra {

namespace {

std::string hex(const unsigned char* resumen, std::size_t largo) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string r;
    r.reserve(largo * 2);
    for (std::size_t i = 0; i < largo; ++i) {
        r += HEX[resumen[i] >> 4];
        r += HEX[resumen[i] & 0x0f];
    }
    return r;
}

#if defined(_WIN32)

// Windows' own hashing (CNG): no OpenSSL to ship.
struct CerrarAlgoritmo {
    void operator()(BCRYPT_ALG_HANDLE a) const noexcept { BCryptCloseAlgorithmProvider(a, 0); }
};
struct DestruirResumen {
    void operator()(BCRYPT_HASH_HANDLE h) const noexcept { BCryptDestroyHash(h); }
};

}  // namespace

std::string md5_hex(std::string_view datos) {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&a, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        throw Error("no se pudo crear el contexto MD5");
    }
    std::unique_ptr<void, CerrarAlgoritmo> algoritmo(a);
    BCRYPT_HASH_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(a, &h, nullptr, 0, nullptr, 0, 0))) {
        throw Error("no se pudo crear el contexto MD5");
    }
    std::unique_ptr<void, DestruirResumen> resumen_h(h);
    unsigned char resumen[16];
    // BCryptHashData takes at most a ULONG per call.
    std::string_view resto = datos;
    bool bien = true;
    while (bien && !resto.empty()) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(resto.size(), 1u << 30));
        bien = BCRYPT_SUCCESS(BCryptHashData(
            h, reinterpret_cast<PUCHAR>(const_cast<char*>(resto.data())), n, 0));
        resto.remove_prefix(n);
    }
    if (!bien || !BCRYPT_SUCCESS(BCryptFinishHash(h, resumen, sizeof resumen, 0))) {
        throw Error("no se pudo calcular el MD5");
    }
    return hex(resumen, sizeof resumen);
}

#else

struct LiberarContexto {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
using Contexto = std::unique_ptr<EVP_MD_CTX, LiberarContexto>;

}  // namespace

std::string md5_hex(std::string_view datos) {
    Contexto ctx(EVP_MD_CTX_new());
    if (!ctx) throw Error("no se pudo crear el contexto MD5");
    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), datos.data(), datos.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), resumen, &largo) != 1) {
        throw Error("no se pudo calcular el MD5");
    }
    return hex(resumen, largo);
}

#endif

}  // namespace koltra
