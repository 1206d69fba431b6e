#pragma once
// Settings fixed when the program is built (CMake cache variables VESK_UPDATE_URL,
// VESK_HOME_URL and VESK_UPDATE_PUBLIC_KEY), so nobody can point an installed program at
// another update server or key.

#include <string>

namespace vesk {

// The update folder's address, ending with '/'; empty when the update check is switched off.
std::string UpdateBaseUrl();
// The maker's home page.
std::string HomePageUrl();
// The Ed25519 public key that signs released executables, as 64 hexadecimal digits; empty in a
// build without one, which checks for no updates.
std::string UpdatePublicKey();

} // namespace vesk
