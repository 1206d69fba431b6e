#pragma once
// Released executables carry a detached Ed25519 signature (64 bytes, in a file next to the
// executable named like it plus ".sig"); tools/sign-update.sh makes both.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// The length of a signature file.
inline constexpr std::size_t kUpdateSignatureSize = 64;

// True when Signature is a valid signature of Data by the key PublicKeyHex (64 hexadecimal
// digits). A key or signature of the wrong form never verifies.
bool VerifyUpdateSignature(std::string_view Data, std::string_view Signature,
                           const std::string& PublicKeyHex);

} // namespace vesk
