#include "platform/md5.hpp"

#include <openssl/evp.h>

#include <memory>

#include "platform/error.hpp"

namespace koltra {

namespace {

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
    static constexpr char HEX[] = "0123456789abcdef";
    std::string r;
    r.reserve(largo * 2);
    for (unsigned int i = 0; i < largo; ++i) {
        r += HEX[resumen[i] >> 4];
        r += HEX[resumen[i] & 0x0f];
    }
    return r;
}

}  // namespace koltra
