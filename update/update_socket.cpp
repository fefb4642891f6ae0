/*
 * Turns a socket error number into an exchange error code by adding it to a category base chosen
 * by the switch.
 */
#include "update/update_socket.h"

namespace quorvel {

ErrorCode socketErrorCode(int socketError) {
    switch (socketError) {
        case 0:
        case kSocketWouldBlock:
            return kSuccess;
        case kSocketNetworkUnreachable:
        case kSocketConnectionReset:
        case kSocketTimedOut:
        case kSocketConnectionRefused:
            return kCategoryServerUnreachable + static_cast<ErrorCode>(socketError);
        case kSocketHostDown:
            return kCategoryAccess + static_cast<ErrorCode>(socketError);
        default:
            // Arbitrary numbers land here, so only the low 16 bits are added: -1 contributes
            // 65535.
            return kCategoryAccessResponse + (static_cast<ErrorCode>(socketError) & 0xFFFFu);
    }
}

}  // namespace quorvel
