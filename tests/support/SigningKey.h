#pragma once
// An Ed25519 key pair made for one test, to sign update downloads as a release would.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace vesk::test {

struct TSigningKey {
    TSigningKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(Public, Secret);
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(hex, sizeof hex, Public, sizeof Public);
        PublicHex = hex;
    }
    // The detached signature of Data.
    std::string Sign(const std::string& Data) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(Data.data()), Data.size(),
                             Secret);
        return signature;
    }

    unsigned char Public[crypto_sign_PUBLICKEYBYTES];
    unsigned char Secret[crypto_sign_SECRETKEYBYTES];
    std::string PublicHex;
};

} // namespace vesk::test
