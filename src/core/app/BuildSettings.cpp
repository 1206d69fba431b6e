/*
 * Returns the update folder's address, the home page and the update public key, each taken from a
 * macro fixed when this file is compiled.
 */
#include "core/app/BuildSettings.h"

namespace vesk {

std::string UpdateBaseUrl() {
    return VESK_UPDATE_URL;
}

std::string HomePageUrl() {
    return VESK_HOME_URL;
}

std::string UpdatePublicKey() {
    return VESK_UPDATE_PUBLIC_KEY;
}

} // namespace vesk
