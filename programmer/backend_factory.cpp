/*
 * Selects the hidapi implementation as the HID layer behind makeBackend.
 */
#include "programmer/backend_factory.h"

#include "programmer/hidapi_backend.h"

namespace quorvel {

std::unique_ptr<HidBackend> makeBackend() {
    return std::make_unique<HidapiBackend>();
}

}  // namespace quorvel
