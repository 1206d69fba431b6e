/*
 * Checks a detached Ed25519 signature with libsodium: the key's hex text is decoded to 32 bytes,
 * then the signature is verified over all of Data. Any malformed input gives false.
 */
#include "core/update/UpdateSignature.h"

#include <sodium.h>

namespace vesk {

static_assert(kUpdateSignatureSize == crypto_sign_BYTES);

bool VerifyUpdateSignature(std::string_view Data, std::string_view Signature,
                           const std::string& PublicKeyHex) {
    // A failed library start, a signature other than 64 bytes or a key other than 64 hex digits
    // ends here before any decoding.
    if (sodium_init() < 0 || Signature.size() != crypto_sign_BYTES ||
        PublicKeyHex.size() != 2 * crypto_sign_PUBLICKEYBYTES)
        return false;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    size_t keyLength = 0;
    // keyLength must equal 32, so a key that stops decoding early never reaches verification.
    if (sodium_hex2bin(key, sizeof key, PublicKeyHex.data(), PublicKeyHex.size(), nullptr,
                       &keyLength, nullptr) != 0 ||
        keyLength != sizeof key)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(Signature.data()),
                                       reinterpret_cast<const unsigned char*>(Data.data()),
                                       Data.size(), key) == 0;
}

} // namespace vesk
